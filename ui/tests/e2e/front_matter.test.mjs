// Notes written by other markdown tools, with a YAML front-matter block: the block is the note's
// header, an edit of the body leaves its bytes as they were, and privacy goes into it.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { eventually, launchBrowser, serveDist, startSidecar } from './support.mjs';

const CASES = [
  {
    name: 'block list and quoted values',
    file: 'Lisbon.md',
    text: '---\ntitle: "Trip: Lisbon"\naliases: [\'Lisbon trip\']\ntags:\n  - travel\n  - "europe"\ndate: 2026-05-01\n---\n\n# Lisbon\nfirst line\n',
    shown: 'title: "Trip: Lisbon"',
    chips: ['#travel', '#europe'],
    locked: false,
  },
  {
    name: 'CRLF line ends and an inline list',
    file: 'Windows.md',
    text: '---\r\ntags: [work, "q3"]\r\nprivacy: locked # set by hand\r\n---\r\n# Windows\r\nfirst line\r\n',
    shown: 'privacy: locked # set by hand',
    chips: ['#work', '#q3'],
    locked: true,
  },
  {
    name: 'closing dots and no blank line after the block',
    file: 'Dots.md',
    text: "---\nauthor: 'O''Brien'\nempty:\n...\nfirst line\n",
    shown: "author: 'O''Brien'",
    chips: [],
    locked: false,
  },
];

const NOTES = { 'Welcome.md': '# Welcome\n', ...Object.fromEntries(CASES.map((c) => [c.file, c.text])) };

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

async function openFromBrowse(file) {
  await page.locator('.browse .row', { hasText: file.replace(/\.md$/, '') }).first().click();
  await page.locator('.note-view .cm-content').waitFor();
}

const lockLabel = () => page.locator('.topbar .action[aria-label*="lock"]').getAttribute('aria-label');

describe('front matter', () => {
  for (const c of CASES) {
    it(`${c.name}: shown as the header, kept byte-exactly when the body is edited`, async () => {
      await openFromBrowse(c.file);
      const header = page.locator('.note-view .front-matter');
      assert.ok((await header.textContent()).includes(c.shown), 'the block is shown as the header');
      assert.deepEqual(await page.locator('.note-view .front-matter .chip').allTextContents(), c.chips);
      const editor = await page.locator('.note-view .cm-content').textContent();
      assert.ok(!editor.includes(c.shown) && editor.includes('first line'), `the editor holds the body only: ${editor}`);
      assert.equal(await page.locator('.note-view .meta').count(), 0, 'no "key : value" rows');
      assert.equal(await lockLabel(), c.locked ? 'unlock (make sharable)' : 'lock (make private)');

      await page.locator('.note-view .cm-content').click();
      await page.keyboard.press('Control+End');
      await page.keyboard.type(' typed');
      const saved = await eventually(() => server.read(c.file).includes('typed') && server.read(c.file), 6000, 'autosave');
      assert.equal(saved, c.text + ' typed');
    });
  }

  it('locking writes privacy into the block and nothing above it', async () => {
    const c = CASES[0];
    server.write(c.file, c.text);
    // The folder list follows changes on disk: read it after the write, so no refresh moves a row
    // under the pointer.
    await page.reload();
    await openFromBrowse(c.file);
    await page.locator('.topbar .action[aria-label="lock (make private)"]').click();
    const saved = await eventually(() => server.read(c.file).includes('privacy') && server.read(c.file), 6000, 'privacy saved');
    assert.equal(saved, c.text.replace('date: 2026-05-01\n', 'date: 2026-05-01\nprivacy: locked\n'));
    // The lock turns at once; the header shows the block as the server wrote it once the note is read again.
    await eventually(async () => (await page.locator('.note-view .front-matter').textContent()).includes('privacy: locked'), 6000, 'header read again');
    assert.equal(await lockLabel(), 'unlock (make sharable)');
  });

  it('editing a value of the block rewrites only its line, quoted where YAML needs it', async () => {
    const c = CASES[1];
    const text = c.text;
    server.write(c.file, text.replace('tags: [work, "q3"]\r\n', 'tags: [work, "q3"]\r\ntitle: Plain\r\n'));
    await page.reload();
    await openFromBrowse(c.file);
    await page.locator('.note-view .front-line.editable', { hasText: 'title: Plain' }).click();
    await page.locator('.note-view .front-matter .meta-input').fill('Trip: Porto');
    await page.keyboard.press('Enter');
    const saved = await eventually(() => server.read(c.file).includes('Porto') && server.read(c.file), 6000, 'value saved');
    assert.equal(saved, text.replace('tags: [work, "q3"]\r\n', 'tags: [work, "q3"]\r\ntitle: "Trip: Porto"\r\n'));
    await eventually(async () => (await page.locator('.note-view .front-matter').textContent()).includes('title: "Trip: Porto"'), 6000, 'header shown');
    assert.equal(await page.locator('.note-view .front-line.editable', { hasText: 'privacy' }).count(), 0, 'privacy is the lock\'s');
  });
});

