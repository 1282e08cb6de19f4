// The interface on a vault too large to draw or download whole: only the rows on screen exist, a
// view shown again during its exit transition is built afresh, the picker's note list and the open
// note are checked with version tags instead of being downloaded again, a new search drops the old
// results at once, and start-up sends each request once.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { eventually, openApp } from './support.mjs';

const BIG = 3000;
const NOTES = {
  'Alpha.md': '# Alpha\nalpha words here\n',
  'Beta.md': '# Beta\nbeta words here\n',
  'Target.md': '# Target\n',
};
for (let i = 0; i < BIG; i++) NOTES[`Big/n${String(i).padStart(4, '0')}.md`] = `# n${i}\n`;

let app, site, server, page;
// Every request the page sends, with its reply's status once it came.
const seen = [];
before(async () => {
  app = await openApp(NOTES);
  ({ site, server, page } = app);
  page.on('response', (r) => {
    const u = new URL(r.url());
    seen.push({ method: r.request().method(), path: u.pathname, query: u.search, status: r.status(), headers: r.request().headers() });
  });
});
after(async () => {
  await app?.close();
});

const browseRows = () => page.locator('.browse .row');
const since = (mark, path, method = 'GET') => seen.slice(mark).filter((r) => r.path === path && r.method === method);

async function openFolder(name) {
  await page.locator('nav button', { hasText: 'Notes' }).click();
  await page.locator('.browse .row', { hasText: name }).first().click();
}

describe('a long folder', () => {
  it('has rows only on screen, wherever it is scrolled', async () => {
    await openFolder('Big');
    await page.locator('.sort button', { hasText: 'name' }).click();
    await page.locator('.browse .row', { hasText: 'n0000' }).waitFor();
    const scroller = page.locator('.view-area .view').last();
    const onScreen = async () => {
      const n = await browseRows().count();
      assert.ok(n > 5 && n < 80, `rows in the page: ${n} of ${BIG}`);
      return n;
    };
    await onScreen();
    for (const [where, stem] of [['middle', 'n1500'], ['end', `n${BIG - 1}`]]) {
      await scroller.evaluate((el, w) => {
        el.scrollTop = w === 'end' ? el.scrollHeight : el.scrollHeight / 2 - el.clientHeight / 2;
      }, where);
      await page.locator('.browse .row', { hasText: stem }).waitFor();
      await onScreen();
      // The row for this entry is inside the visible box, not merely present.
      const [row, box] = await Promise.all([
        page.locator('.browse .row', { hasText: stem }).boundingBox(),
        scroller.boundingBox(),
      ]);
      assert.ok(row.y + row.height > box.y && row.y < box.y + box.height, `${stem} on screen`);
    }
    assert.equal(await page.locator('.browse .row', { hasText: 'n0000' }).count(), 0);
  });

  it('shows a note created just before returning during the exit transition', async () => {
    await page.locator('nav button', { hasText: 'Notes' }).click();
    await page.locator('.browse .row', { hasText: 'Alpha' }).waitFor();
    await page.locator('.chip', { hasText: '+ note' }).click();
    await page.locator('input.create').fill('Fresh');
    // Press Notes in the same task that sees the note view appear: the folder list is still sliding out.
    await page.evaluate(() => new Promise((resolve) => {
      const seen = new MutationObserver(() => {
        if (!document.querySelector('.note-view')) return;
        seen.disconnect();
        [...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === 'Notes').click();
        resolve();
      });
      seen.observe(document.body, { childList: true, subtree: true });
      document.querySelector('input.create').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    }));
    await page.locator('.browse .row', { hasText: 'Fresh' }).waitFor({ timeout: 8000 });
    assert.ok(server.exists('Fresh.md'));
  });
});

describe('change checks', () => {
  async function openNote(name) {
    await page.locator('nav button', { hasText: 'Notes' }).click();
    await page.locator('.browse .row', { hasText: name }).first().click();
    await page.locator('.note-view .cm-content').waitFor();
  }
  async function bracket() {
    await page.locator('.note-view .cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('\n[[');
    await page.locator('.cm-ossel-picker [role=option]').first().waitFor();
  }
  async function pickerStems(query) {
    await page.keyboard.type(query);
    return page.locator('.cm-ossel-picker-stem').allTextContents();
  }

  it('fetches the note list once and confirms it with bodiless replies', async () => {
    const mark = seen.length;
    await openNote('Alpha');
    await bracket();
    await page.keyboard.press('Escape');
    await openNote('Beta');
    await bracket();
    await page.keyboard.press('Escape');
    const lists = since(mark, '/notes');
    assert.deepEqual(lists.map((r) => r.status), [200, 304]);
    assert.ok(lists[1].headers['if-none-match'], 'the second check names the list held');

    // A note added from outside is picked up by the check.
    server.write('Outside.md', '# Outside\n');
    // The folder list follows the disk (newest first): once the new note shows, no row moves under the pointer.
    await page.locator('nav button', { hasText: 'Notes' }).click();
    await page.locator('.browse .row', { hasText: 'Outside' }).waitFor();
    await openNote('Alpha');
    await bracket();
    assert.deepEqual(await pickerStems('Outsi'), ['Outside']);
    await page.keyboard.press('Escape');
    assert.deepEqual(since(mark, '/notes').map((r) => r.status), [200, 304, 200]);
  });

  it('does not download an idle open note again, and still shows an outside change', async () => {
    await openNote('Target');
    const mark = seen.length;
    // Two rounds of the open note's periodic check.
    await eventually(() => since(mark, '/note').length >= 2, 10000, 'two checks of the open note');
    const checks = since(mark, '/note');
    assert.ok(checks.every((r) => r.status === 304), `statuses: ${checks.map((r) => r.status)}`);
    assert.ok(checks.every((r) => /^"[0-9a-f]{64}"$/.test(r.headers['if-none-match'] ?? '')), 'each check names its version');

    server.write('Target.md', '# Target\nwritten outside\n');
    await eventually(async () => (await page.locator('.note-view .cm-content').textContent()).includes('written outside'), 10000, 'outside change shown');
    assert.ok(since(mark, '/note').some((r) => r.status === 200));
  });
});

describe('search and start-up', () => {
  it('drops the old results as soon as a new query starts', async () => {
    await page.locator('.entry textarea').fill('/search alpha');
    await page.keyboard.press('Enter');
    await page.locator('.search .row', { hasText: 'Alpha' }).waitFor({ timeout: 8000 });
    // Hold the next reply back, to look at the list while the new query is out.
    let release;
    const held = new Promise((r) => (release = r));
    await page.route((u) => u.pathname === '/search' && u.searchParams.get('q') === 'beta', async (route) => {
      await held;
      await route.continue();
    });
    await page.locator('.search input.field').fill('beta');
    await page.keyboard.press('Enter');
    await page.locator('.search .count', { hasText: 'searching…' }).waitFor();
    assert.equal(await page.locator('.search .row').count(), 0);
    release();
    await page.locator('.search .row', { hasText: 'Beta' }).waitFor({ timeout: 8000 });
    assert.equal(await page.locator('.search .row', { hasText: 'Alpha' }).count(), 0);
    await page.unroute((u) => u.pathname === '/search');
  });

  it('sends each start-up request once', async () => {
    const fresh = await app.browser.context.newPage();
    const asked = [];
    fresh.on('request', (r) => asked.push(new URL(r.url()).pathname));
    await fresh.goto(site.origin + '/');
    await fresh.locator('.browse .row', { hasText: 'Alpha' }).waitFor();
    // The event stream's first event has arrived once the stream is open; start-up is done by then.
    await eventually(() => asked.includes('/upcoming') && asked.includes('/settings') && asked.includes('/chatlog'), 8000, 'start-up requests');
    await fresh.evaluate(() => new Promise((r) => setTimeout(r, 1000)));
    for (const route of ['/upcoming', '/settings', '/chatlog', '/folder']) {
      assert.equal(asked.filter((p) => p === route).length, 1, `${route} sent ${asked.filter((p) => p === route).length} times`);
    }
    await fresh.close();
  });
});
