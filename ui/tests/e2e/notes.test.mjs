// The note view against the real server: autosave, rename, lock, checkboxes, the wikilink picker,
// and an append made on disk while the note is open.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { after, before, beforeEach, describe, it } from 'node:test';
import { eventually, launchBrowser, requireRoute, serveDist, serverFetch, startSidecar } from './support.mjs';

const NOTES = {
  'Welcome.md': '# Welcome\n',
  'Plan.md': 'created : 05/24/2026 4:16pm\ntags : #work\n\n# Plan\nfirst line\n',
  'Tasks.md': '# Tasks\n- [ ] call mom\n  - [x] done already\n',
  'Projects/Roadmap.md': '# Roadmap\n',
  'Projects/Planet.md': '# Planet\n',
  'System/Activity/2026-01-01.md': 'log\n',
};

let site, server, browser, page;

before(async () => {
  site = await serveDist();
  server = await startSidecar(NOTES, site.origin);
  browser = await launchBrowser(server.url);
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await site?.close();
});

beforeEach(async () => {
  await page?.close();
  page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('[page error]', e));
  await page.goto(site.origin + '/');
});

/** Opens a note from the folder list (the Notes view), a folder at a time. */
async function openFromBrowse(rel) {
  const parts = rel.split('/');
  for (const [i, part] of parts.entries()) {
    const label = i === parts.length - 1 ? part.replace(/\.md$/, '') : part;
    await page.locator('.browse .row', { hasText: label }).first().click();
  }
  await page.locator('.note-view .cm-content').waitFor();
}

async function typeAtEnd(text) {
  await page.locator('.note-view .cm-content').click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(text);
}

describe('note view', () => {
  it('autosaves typed text to the file, the header rows as they were', async () => {
    await openFromBrowse('Plan.md');
    await typeAtEnd(' typed');
    const text = await eventually(() => server.read('Plan.md').includes('typed') && server.read('Plan.md'), 6000, 'autosave');
    assert.equal(text, 'created : 05/24/2026 4:16pm\ntags : #work\n\n# Plan\nfirst line\n typed');
    assert.equal(await page.locator('.note-title').textContent(), 'Plan');
    assert.deepEqual(await page.locator('.chip').allTextContents(), ['#work']);
  });

  it('saves a waiting edit to its own note when another note is opened at once', async () => {
    server.write('First.md', 'one\n');
    server.write('Second.md', 'two\n');
    await page.reload();
    await openFromBrowse('First.md');
    await typeAtEnd(' more');
    await page.locator('.topbar .crumb', { hasText: 'rivizoz' }).click();
    await openFromBrowse('Second.md');
    await eventually(() => server.read('First.md') === 'one\n more', 6000, 'first note saved');
    assert.equal(server.read('Second.md'), 'two\n');
    assert.equal(await page.locator('.note-title').textContent(), 'Second');
  });

  it('opens today\'s daily note from the navigation bar and lights the Daily button', async () => {
    const d = new Date();
    const today = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    await page.locator('nav button', { hasText: 'Daily' }).click();
    await eventually(async () => (await page.locator('.note-title').textContent().catch(() => '')) === today, 6000, 'daily note');
    assert.ok(await page.locator('nav button', { hasText: 'Daily' }).evaluate((b) => b.classList.contains('active')));
    assert.ok(!(await page.locator('nav button', { hasText: 'Notes' }).evaluate((b) => b.classList.contains('active'))));
    assert.ok(server.exists(`${today}.md`), 'the daily note was created');
  });

  it('the daily view, shown when opening the daily note fails, keeps its CR LF line ends', async () => {
    const d = new Date();
    const today = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    server.write(`${today}.md`, 'first\r\nsecond\r\n');
    const isCreate = (u) => new URL(u).pathname === '/note/create-daily';
    await page.route(isCreate, (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"detail":"x"}' }));
    await page.locator('nav button', { hasText: 'Daily' }).click();
    await page.locator('.daily-view .cm-line', { hasText: 'first' }).click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('third');
    await page.keyboard.press('Enter');
    await page.keyboard.type('fourth');
    await eventually(() => server.read(`${today}.md`).includes('fourth'), 6000, 'daily view saved');
    assert.equal(server.read(`${today}.md`), 'first\r\nsecond\r\nthird\r\nfourth');
    await page.unroute(isCreate);
  });

  it('renames the note from its title', async () => {
    server.write('Rename me.md', 'body\n');
    await page.evaluate(() => localStorage.setItem('ossel-welcome-opened', '1'));
    await page.reload();
    await openFromBrowse('Rename me.md');
    await page.locator('.note-title').click();
    await page.locator('.note-title-input').fill('Renamed');
    await page.keyboard.press('Enter');
    await eventually(() => server.exists('Renamed.md') && !server.exists('Rename me.md'), 6000, 'rename on disk');
    await eventually(async () => (await page.locator('.note-title').textContent()) === 'Renamed', 6000, 'new title');
    assert.match(await page.locator('.topbar .current').textContent(), /Renamed\.md/);
  });

  it('locks the note and reloads it with the locked row', async () => {
    await requireRoute(server.url, 'POST', '/note/privacy?path=__missing__.md&value=locked');
    await openFromBrowse('Tasks.md');
    await page.getByRole('button', { name: 'lock (make private)' }).click();
    await eventually(() => /^privacy : locked$/m.test(server.read('Tasks.md')), 6000, 'privacy line');
    await page.getByRole('button', { name: 'unlock (make sharable)' }).waitFor();
    await eventually(async () => (await page.locator('.meta-fixed').textContent()) === 'locked', 6000, 'locked row');
  });

  it('turns a task line into a checkbox that changes the file when pressed', async () => {
    server.write('Check.md', '# Check\n- [ ] call mom\n  - [x] done already\n');
    await page.reload();
    await openFromBrowse('Check.md');
    const boxes = page.locator('.cm-ossel-checkbox');
    await boxes.nth(1).waitFor();
    assert.equal(await boxes.count(), 2);
    assert.equal(await page.locator('.cm-ossel-checkbox.done').count(), 1);
    await boxes.first().click();
    await eventually(() => server.read('Check.md').includes('- [x] call mom'), 6000, 'checked task on disk');
    assert.match(server.read('Check.md'), /\n {2}- \[x\] done already/);
  });

  it('inserts [[stem]] from the wikilink picker', async () => {
    server.write('Links.md', '# Links\n');
    await page.reload();
    await openFromBrowse('Links.md');
    await typeAtEnd('\nsee [[Pla');
    const rows = page.locator('.cm-ossel-picker [role=option]');
    await rows.first().waitFor();
    const stems = await page.locator('.cm-ossel-picker-stem').allTextContents();
    assert.deepEqual(stems.slice(0, 2), ['Plan', 'Planet']);
    assert.ok(!stems.some((s) => s.startsWith('2026')), 'System notes are never offered');
    await page.keyboard.press('Enter');
    await eventually(() => server.read('Links.md').includes('see [[Plan]]'), 6000, 'wikilink on disk');
    assert.equal(await page.locator('.cm-ossel-picker').isVisible(), false);
  });

  it('keeps an append made on disk while an edit waits, after the next autosave', async () => {
    const probe = await serverFetch(`${server.url}/note/save`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ path: 'Probe.md', content: 'x', base: createHash('sha256').update('not it').digest('hex') }),
    });
    assert.equal(probe.status, 409, 'the built ossel-sidecar must refuse a save with a stale base (409)');

    server.write('Journal.md', 'tags : \n\nmorning\n');
    await page.reload();
    await openFromBrowse('Journal.md');
    await typeAtEnd(' coffee');
    // The assistant appends while the typed edit still waits for its autosave.
    server.write('Journal.md', 'tags : \n\nmorning\n\n**[[OSSEL]] · 2026-05-24 4:49 PM**\nappended by chat\n');
    const text = await eventually(() => server.read('Journal.md').includes('coffee') && server.read('Journal.md'), 6000, 'merged save');
    // The note's final newline is kept, so the text typed at its end is on the line after it.
    assert.match(text, /morning\n coffee/);
    assert.match(text, /\*\*\[\[OSSEL\]\] · 2026-05-24 4:49 PM\*\*\nappended by chat/);
    // The editor now shows the appended lines too.
    await eventually(async () => (await page.locator('.note-view .cm-content').textContent()).includes('appended by chat'), 6000, 'merged text shown');
  });

  it('reloads the open note when it changes on disk and keeps that change on the next save', async () => {
    server.write('Live.md', 'privacy : sharable\n\nstart\n');
    await page.reload();
    await openFromBrowse('Live.md');
    server.write('Live.md', 'privacy : sharable\n\nstart\nfrom chat\n');
    await eventually(async () => (await page.locator('.note-view .cm-content').textContent()).includes('from chat'), 6000, 'reload');
    await typeAtEnd(' and me');
    await eventually(() => server.read('Live.md').includes('from chat\n and me'), 6000, 'save after reload');
    assert.equal(server.read('Live.md'), 'privacy : sharable\n\nstart\nfrom chat\n and me');
  });
});
