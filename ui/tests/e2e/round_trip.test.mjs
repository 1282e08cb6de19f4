// Notes as other markdown tools leave them, typed into through the real editor: the file afterwards
// is the original plus what was typed, byte for byte. Also: every note can be typed into at once.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, beforeEach, describe, it } from 'node:test';
import { eventually, openApp } from './support.mjs';

const FIXTURES = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures', 'other-tools');
const fixture = (name) => fs.readFileSync(path.join(FIXTURES, name), 'utf8');

// header: what the note view shows above the editor. gap: what typing under a header that ends the
// note puts in front of the text, so the text does not join the header's last line.
const CASES = [
  { file: 'Plain.md', header: 'none' },
  { file: 'Windows.md', header: 'none' },
  { file: 'No final newline.md', header: 'none' },
  { file: 'Leading blanks.md', header: 'none' },
  { file: 'URL first.md', header: 'none' },
  { file: 'Key value prose.md', header: 'none' },
  { file: 'Empty.md', header: 'none' },
  { file: 'Mixed ends.md', header: 'none' },
  { file: 'Rows.md', header: 'rows' },
  { file: 'Rows CRLF.md', header: 'rows' },
  { file: 'Rows to the end.md', header: 'rows', gap: '\n\n' },
  { file: 'YAML block list.md', header: 'front' },
  { file: 'YAML CRLF.md', header: 'front' },
  { file: 'YAML dots.md', header: 'front' },
  { file: 'YAML empty block.md', header: 'front' },
  { file: 'YAML BOM.md', header: 'front' },
  { file: 'YAML multiline.md', header: 'front' },
  { file: 'YAML to the end.md', header: 'front', gap: '\n' },
];

const NOTES = {
  ...Object.fromEntries(CASES.map((c) => [c.file, fixture(c.file)])),
  'Focus.md': 'text\n',
  'Short.md': 'one\ntwo\n',
  'Embedded.md': 'one\ntwo\n',
  'Reading.md': 'Top line\n\n| Name | Qty |\n|------|----:|\n| pens | 3 |\n\n> [!tip] Remember\n> the second line\n\nA ==bright== idea, [[Embedded]] and [[Nowhere]].\n\n![[Embedded]]\n',
};

let app, server, page;

before(async () => {
  assert.deepEqual(fs.readdirSync(FIXTURES).sort(), CASES.map((c) => c.file).sort(), 'every fixture has a case');
  app = await openApp(NOTES);
  ({ server, page } = app);
});

after(async () => {
  await app?.close();
});

// Each case starts from a freshly loaded page.
beforeEach(async () => {
  await page.goto(app.site.origin + '/');
  await page.locator('nav').first().waitFor();
});

const bytes = (rel) => fs.readFileSync(path.join(server.vault, rel));

/** Opens a note through Ctrl+K by its exact name and waits for its editor. */
async function openBySwitcher(file) {
  const stem = file.replace(/\.md$/, '');
  await page.keyboard.press('Control+K');
  await page.locator('.switcher input').fill(stem);
  await page.locator('.switcher .row .name', { hasText: new RegExp(`^${stem}$`) }).click();
  await eventually(async () => (await page.locator('.note-title').textContent()) === stem, 6000, `${stem} shown`);
  await page.locator('.note-view .cm-content').waitFor();
}

describe('an edit changes only what was typed', () => {
  for (const c of CASES) {
    it(c.file, async () => {
      const original = fixture(c.file);
      await openBySwitcher(c.file);
      assert.equal(await page.locator('.note-view .meta').count(), c.header === 'rows' ? 1 : 0, 'key : value rows');
      assert.equal(await page.locator('.note-view .front-matter').count(), c.header === 'front' ? 1 : 0, 'front matter');

      await page.locator('.note-view .cm-content').click();
      await page.keyboard.press('Control+End');
      await page.keyboard.type('x');
      await page.keyboard.press('Enter');
      await page.keyboard.type('y');
      // New lines take the note's own line end.
      const eol = /^[^\n]*\r\n/.test(original) ? '\r\n' : '\n';
      const want = Buffer.from(original + (c.gap ?? '') + 'x' + eol + 'y');
      await eventually(() => bytes(c.file).equals(want), 6000, `${c.file} saved`).catch((e) => {
        assert.equal(JSON.stringify(bytes(c.file).toString()), JSON.stringify(want.toString()), e.message);
      });
    });
  }
});

describe('every note can be typed into at once', () => {
  it('a note opened from Ctrl+K has the focus, at the start of its text', async () => {
    await openBySwitcher('Focus.md');
    await page.locator('.note-view .cm-editor.cm-focused').waitFor();
    await page.keyboard.type('Z');
    await eventually(() => server.read('Focus.md') === 'Ztext\n', 6000, 'typed at the start');
  });

  it('a press below a short note puts the cursor at the end of its text', async () => {
    await openBySwitcher('Short.md');
    const view = await page.locator('.note-view').boundingBox();
    const editor = await page.locator('.note-view .cm-editor').boundingBox();
    assert.ok(view.y + view.height > editor.y + editor.height + 40, 'room below the text');
    await page.mouse.click(editor.x + 10, view.y + view.height - 10);
    await page.locator('.note-view .cm-editor.cm-focused').waitFor();
    await page.keyboard.type('Q');
    await eventually(() => server.read('Short.md') === 'one\ntwo\nQ', 6000, 'typed at the end');
  });

  it('"+ note" makes an empty note whose editor has the focus', async () => {
    await page.locator('nav button', { hasText: 'Notes' }).click();
    await page.locator('.browse .chip', { hasText: '+ note' }).click();
    await page.locator('.browse input.create').fill('Brand new');
    await page.locator('.browse input.create').focus();
    await page.keyboard.press('Enter');
    await eventually(async () => (await page.locator('.note-title').textContent().catch(() => '')) === 'Brand new', 6000, 'the new note');
    assert.equal(server.read('Brand new.md'), '', 'a new note starts empty');
    await page.locator('.note-view .cm-editor.cm-focused').waitFor();
    // Pasted front matter stays front matter: nothing is put above it.
    const pasted = '---\ntags: [pasted]\n---\nbody';
    await page.evaluate((text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      document.activeElement.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, pasted);
    await eventually(() => server.read('Brand new.md') === pasted, 6000, 'pasted text saved as pasted');
  });
});

describe('reading view', () => {
  it('draws tables, callouts, highlights, embeds and missing links; a pressed table is text again', async () => {
    await openBySwitcher('Reading.md');
    const table = page.locator('.note-view .cm-ossel-table');
    await table.waitFor();
    assert.deepEqual(await table.locator('th, td').allTextContents(), ['Name', 'Qty', 'pens', '3']);
    assert.equal(await page.locator('.note-view .cm-ossel-callout').count(), 2);
    assert.equal(await page.locator('.note-view .cm-ossel-callout-label').textContent(), 'Tip');
    assert.equal(await page.locator('.note-view .cm-ossel-highlight').textContent(), 'bright');
    await eventually(async () => (await page.locator('.note-view .cm-ossel-embed-text').textContent()) === 'one\ntwo', 6000, 'embedded text');
    await eventually(async () => (await page.locator('.note-view .cm-ossel-wikilink.missing').allTextContents()).join() === 'Nowhere', 6000, 'missing link');
    assert.deepEqual(await page.locator('.note-view .cm-ossel-wikilink:not(.missing)').allTextContents(), ['Embedded']);

    // Links stand out from the text in both themes, and a missing one from a real one.
    for (const theme of ['dark', 'light']) {
      const colors = await page.evaluate((light) => {
        document.documentElement.classList.toggle('theme-light', light);
        const shown = (el) => getComputedStyle([el, ...el.querySelectorAll('*')].pop()).color;
        const q = (sel) => document.querySelector(`.note-view ${sel}`);
        return { text: shown(q('.cm-line')), link: shown(q('.cm-ossel-wikilink:not(.missing)')), missing: shown(q('.cm-ossel-wikilink.missing')) };
      }, theme === 'light');
      assert.notEqual(colors.link, colors.text, `${theme}: link vs text`);
      assert.notEqual(colors.missing, colors.link, `${theme}: missing vs existing link`);
    }

    await table.click();
    await eventually(async () => (await table.count()) === 0, 6000, 'table shown as text');
    assert.ok((await page.locator('.note-view .cm-content').textContent()).includes('| pens | 3 |'));
    assert.equal(server.read('Reading.md').includes('| pens | 3 |'), true, 'pressing changed nothing');
  });
});
