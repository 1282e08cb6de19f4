// The quick switcher (Ctrl+K) against the real server: fuzzy, accent-free names, recent notes
// first, aliases as other tools write them.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { eventually, openApp } from './support.mjs';

const NOTES = {
  'Home.md': '# Home\nsee [[Plan]] here and [[Brand new]] too\n',
  'Projects/Plan.md': '# Plan\nthe plan\n',
  'Café.md': '# Café\ncoffee notes\n',
  'Obsidian.md': '---\naliases: [Obsi]\n---\n# Obsidian\n',
};

let app, page;

before(async () => {
  app = await openApp(NOTES);
});

after(async () => {
  await app?.close();
});

beforeEach(async () => {
  page = await app.newPage();
});

const title = () => page.locator('.note-title').textContent();

describe('quick switcher', () => {
  it('offers a note by its alias in the switcher', async () => {
    await page.locator('.browse .row').first().waitFor();
    await page.keyboard.press('Control+K');
    const box = page.locator('.switcher input');
    await box.waitFor();
    await box.fill('obsi');
    await page.locator('.switcher .row', { hasText: 'Obsidian' }).waitFor();
    assert.deepEqual(await page.locator('.switcher .row .name').allTextContents(), ['Obsidian']);
  });

  it('finds a note by a fuzzy, accent-free name on Ctrl+K and lists it first once recent', async () => {
    await page.locator('.browse .row').first().waitFor();
    await page.keyboard.press('Control+K');
    const box = page.locator('.switcher input');
    await box.waitFor();
    await box.fill('cafe');
    await page.locator('.switcher .row', { hasText: 'Café' }).waitFor(); // the note list arrives
    assert.deepEqual(await page.locator('.switcher .row .name').allTextContents(), ['Café']);
    await box.fill('hme');
    assert.deepEqual(await page.locator('.switcher .row .name').allTextContents(), ['Home']);
    await box.fill('cafe');
    await page.keyboard.press('Enter');
    await eventually(async () => (await title()) === 'Café', 6000, 'the chosen note');
    assert.equal(await page.locator('.switcher').count(), 0);

    // From inside the editor too; the note just opened leads the empty list.
    await page.locator('.note-view .cm-content').click();
    await page.keyboard.press('Control+K');
    await box.waitFor();
    assert.equal(await page.locator('.switcher .row .name').first().textContent(), 'Café');
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.switcher').count(), 0);
    assert.equal(app.server.read('Café.md'), '# Café\ncoffee notes\n', 'Ctrl+K typed nothing into the note');
  });
});
