// The window people have, 450 × 900, against the real server: the whole breadcrumb on screen and
// pressable in every view, with long names cut in the middle; the root crumb is the vault folder's
// name; commands typed out run on Enter; Escape closes the overlays; Tab nests list items; the
// search view follows typing, says when it stops at its limit, and offers all words; the switcher
// takes words in any order; a ring shows where the keyboard is.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { eventually, openApp } from './support.mjs';

const LONG_FOLDER = 'Quarterly planning and retrospectives archive';
const LONG_NOTE = 'Kickoff meeting with the whole product team 2026-05-24';
const DEEP = `Work/${LONG_FOLDER}/Clients/${LONG_NOTE}.md`;

const notes = {
  [DEEP]: '# Kickoff\nthe agenda for the kickoff\n',
  'Project Alpha.md': '# Project Alpha\n#work\n',
  'Lists.md': '# Lists\n- first\n- second\n',
  'Meeting.md': '# Meeting\nagenda first, then the kickoff\n',
};
// Enough notes holding one word for the search view to stop at its page of 100.
for (let i = 0; i < 105; i++) notes[`Many/Note ${String(i).padStart(3, '0')}.md`] = `# N${i}\nzebrafish ${i}\n`;

let app, server, page;
before(async () => {
  app = await openApp(notes);
  ({ server, page } = app);
  await page.setViewportSize({ width: 450, height: 900 });
});
after(async () => {
  await app?.close();
});

const nav = (label) => page.locator('nav button', { hasText: label }).click();

/** Every crumb inside the bar, clear of the buttons on its right, and the topmost element at its centre. */
async function crumbsOnScreen() {
  return page.evaluate(() => {
    const bar = document.querySelector('.topbar').getBoundingClientRect();
    const actions = document.querySelector('.topbar .actions').getBoundingClientRect();
    const found = [];
    for (const el of document.querySelectorAll('.topbar .crumbs .crumb, .topbar .crumbs .current')) {
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      found.push({
        text: el.textContent,
        title: el.getAttribute('title') ?? '',
        inside: r.left >= bar.left && r.right <= actions.left + 0.5 && r.width > 0,
        // nothing clipped: the text fits its own box and the row of crumbs
        clipped: el.scrollWidth > el.clientWidth + 1 || el.parentElement.scrollWidth > el.parentElement.clientWidth + 1,
        pressable: hit === el || el.contains(hit),
      });
    }
    return found;
  });
}

function assertAllShown(crumbs, what) {
  assert.ok(crumbs.length > 0, `${what}: no crumbs`);
  for (const c of crumbs) {
    assert.ok(c.inside, `${what}: "${c.text}" leaves the bar`);
    assert.ok(!c.clipped, `${what}: "${c.text}" is clipped`);
    assert.ok(c.pressable, `${what}: "${c.text}" is covered`);
  }
}

describe('top bar at 450 px', () => {
  it('shows every crumb whole and pressable in every view, long names cut in the middle', async () => {
    await nav('Notes');
    await page.locator('.browse .row', { hasText: 'Work' }).first().click();
    await page.locator('.browse .row', { hasText: LONG_FOLDER }).first().click();
    await page.locator('.browse .row', { hasText: 'Clients' }).first().click();
    await page.locator('.browse .row', { hasText: 'Kickoff meeting' }).first().click();
    await page.locator('.note-view .cm-content').waitFor();

    const inNote = await eventually(async () => {
      const c = await crumbsOnScreen();
      return c.length === 5 && c;
    }, 4000, 'five crumbs');
    assertAllShown(inNote, 'note');
    assert.deepEqual(inNote.map((c) => c.text.includes('…')), [false, false, true, false, true]);
    // the cut keeps both ends, and the tooltip holds the whole path
    assert.ok(inNote[4].text.startsWith('Kick') && inNote[4].text.endsWith('.md'), inNote[4].text);
    assert.ok(inNote[4].title.includes(`${LONG_FOLDER} / Clients / ${LONG_NOTE}.md`), inNote[4].title);
    assert.ok(inNote[2].title.endsWith(LONG_FOLDER), inNote[2].title);

    // Pressing a cut crumb goes to its folder.
    await page.locator('.topbar .crumb').nth(2).click();
    await page.locator('.browse .row', { hasText: 'Clients' }).first().waitFor();
    assertAllShown(await crumbsOnScreen(), 'browse');

    const views = [
      ['Graph', '.graph'], ['Calendar', '.calendar'], ['Media', '.media'], ['Daily', '.note-view'],
    ];
    for (const [label, sel] of views) {
      await nav(label);
      await page.locator(sel).first().waitFor();
      assertAllShown(await crumbsOnScreen(), label);
    }
    for (const [button, sel] of [['help', '.help'], ['settings', '.settings']]) {
      await page.locator(`.topbar button[aria-label="${button}"]`).click();
      await page.locator(sel).first().waitFor();
      assertAllShown(await crumbsOnScreen(), button);
      await page.keyboard.press('Escape');
      await page.locator(sel).first().waitFor({ state: 'detached' });
    }
  });

  it('opens the search field from its icon over the bar, and closes it with Escape', async () => {
    await nav('Notes');
    await page.locator('.topbar button[aria-label="search notes"]').click();
    const field = page.locator('.top-search input');
    assert.ok(await field.evaluate((el) => el === document.activeElement));
    await page.keyboard.press('Escape');
    assert.equal(await field.count(), 0);
    assert.ok(await page.locator('.topbar button[aria-label="search notes"]').evaluate((el) => el === document.activeElement));
  });
});

describe('keys', () => {
  it('Enter runs a command typed out in full; a partial one is completed', async () => {
    const entry = page.locator('.entry textarea');
    await entry.fill('/search');
    await page.keyboard.press('Enter');
    await page.locator('.search .field').waitFor();
    assert.equal(await entry.inputValue(), '');

    await entry.fill('/hel');
    await page.keyboard.press('Enter');
    // completed, not sent: "/help" takes no argument, so accepting it runs it
    await page.locator('.help').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('.help').waitFor({ state: 'detached' });

    await entry.fill('/sea');
    await page.keyboard.press('Enter');
    assert.equal(await entry.inputValue(), '/search ');
    await entry.fill('');
  });

  it('Escape closes the history panel', async () => {
    await page.keyboard.press('Control+k');
    await page.locator('.switcher input').fill('lists');
    await page.locator('.switcher .row', { hasText: 'Lists' }).waitFor();
    await page.keyboard.press('Enter');
    await page.locator('.note-view .cm-content').waitFor();
    await page.locator('.topbar button[aria-label="history"]').click();
    await page.locator('.history').waitFor();
    await page.locator('.topbar button[aria-label="history"]').focus();
    await page.keyboard.press('Escape');
    await page.locator('.history').waitFor({ state: 'detached' });
  });

  it('Tab and Shift+Tab nest and lift a list item; Escape then Tab leaves the editor', async () => {
    // The list as saved (the header rows the editor adds on the first save do not matter here).
    const list = () => /# Lists\n([^]*)$/.exec(server.read('Lists.md'))?.[1].trimEnd();
    const line = page.locator('.note-view .cm-line', { hasText: 'second' });
    await line.click();
    await page.keyboard.press('End');
    await page.keyboard.press('Tab');
    await eventually(() => list() === '- first\n  - second', 6000, 'nested item saved');
    await page.keyboard.press('Shift+Tab');
    await eventually(() => list() === '- first\n- second', 6000, 'lifted item saved');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => !!document.activeElement.closest('.cm-editor')), false);
    assert.equal(list(), '- first\n- second');
  });

  it('shows a focus ring on controls reached by keyboard', async () => {
    await nav('Notes');
    await page.locator('.browse .chip', { hasText: '+ folder' }).waitFor();
    await page.locator('.browse .chip', { hasText: '+ folder' }).focus();
    // focus() from a script counts as keyboard focus only after a key press in Chromium
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    const ring = await page.evaluate(() => {
      const el = document.activeElement;
      const s = getComputedStyle(el);
      return { text: el.textContent, style: s.outlineStyle, width: s.outlineWidth };
    });
    assert.equal(ring.text, '+ folder');
    assert.equal(ring.style, 'solid');
    assert.equal(ring.width, '2px');
  });
});

describe('finding', () => {
  it('searches as the user types, stops at 100 with a way to see more', async () => {
    await page.locator('.entry textarea').fill('/search');
    await page.keyboard.press('Enter');
    await page.locator('.search .field').pressSequentially('zebrafish');
    await page.locator('.search .count', { hasText: '100+ results' }).waitFor();
    assert.equal(await page.locator('.search .field').inputValue(), 'zebrafish');
    await page.locator('.search .count button', { hasText: 'more' }).click();
    await page.locator('.search .count', { hasText: '105 results' }).waitFor();
  });

  it('says when all words would find what the query as written does not, and switches in one click', async () => {
    await page.locator('.search .field').fill('kickoff agenda');
    await page.keyboard.press('Enter');
    await page.locator('.search .dim', { hasText: 'no matches for "kickoff agenda".' }).waitFor();
    const hint = page.locator('.search .hint');
    await hint.waitFor();
    assert.match(await hint.textContent(), /2 notes hold all these words/);
    await hint.locator('button').click();
    await page.locator('.search .count', { hasText: '2 results' }).waitFor();
    assert.equal(await page.locator('.search .mode input').isChecked(), true);
    await page.locator('.search .mode input').uncheck();
  });

  it('the switcher matches words in any order', async () => {
    await page.keyboard.press('Control+k');
    await page.locator('.switcher input').fill('alpha proj');
    await page.locator('.switcher .row', { hasText: 'Project Alpha' }).waitFor();
    assert.deepEqual(await page.locator('.switcher .row .name').allTextContents(), ['Project Alpha']);
    await page.keyboard.press('Escape');
  });

  it('the switcher keeps an Enter typed before its list arrives, and opens the match when it comes', async () => {
    let release;
    const held = new Promise((r) => (release = r));
    const isList = (u) => u.pathname === '/notes' && u.searchParams.get('aliases') === '1';
    let seen;
    const asked = new Promise((r) => (seen = r));
    await page.route(isList, async (route) => {
      seen();
      await held;
      await route.continue();
    }, { times: 1 });
    await page.keyboard.press('Control+k');
    await asked;
    await page.locator('.switcher input').fill('meeting');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('.switcher').count(), 1, 'nothing to open yet');
    release();
    await page.locator('.switcher').waitFor({ state: 'detached' });
    await eventually(async () => (await page.locator('.topbar .crumbs .current').textContent())?.includes('Meeting'), 4000, 'Meeting open');
  });
});

describe('root crumb', () => {
  it('is the vault folder\'s own name', async () => {
    assert.equal(await page.locator('.topbar .crumb').first().textContent(), path.basename(server.vault));
    // Another vault folder, chosen in the settings file, read at the next start.
    const other = path.join(server.root, 'My Notes');
    fs.mkdirSync(other, { recursive: true });
    fs.writeFileSync(path.join(other, 'Hello.md'), '# Hello\n');
    // The test server runs in development mode: its data folder is beside the program.
    const state = path.join(server.root, 'app', 'data', 'state.json');
    const doc = fs.existsSync(state) ? JSON.parse(fs.readFileSync(state, 'utf8')) : {};
    doc.notes_folder = other;
    fs.writeFileSync(state, JSON.stringify(doc));
    await server.kill();
    await server.restart();
    await page.reload();
    await nav('Notes');
    await page.locator('.browse .row', { hasText: 'Hello' }).waitFor();
    await eventually(async () => (await page.locator('.topbar .crumb').first().textContent()) === 'My Notes', 4000, 'root crumb');
  });
});
