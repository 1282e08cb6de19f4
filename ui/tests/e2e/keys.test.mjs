// Window keys against the real server: Ctrl+N makes and opens a note in the folder being browsed,
// Alt+Left/Right walk back and forth through what was shown, Ctrl+/ goes to the chat entry, and the
// first press of Notes without a Welcome note shows the vault.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { eventually, openApp } from './support.mjs';

let app, server, page;
before(async () => {
  app = await openApp({
    'Work/Plan.md': '# Plan\n#work and #home\n',
    'Work/Other.md': '# Other\n#work\n',
    'Untitled.md': '# Untitled\nalready here\n',
  });
  ({ server, page } = app);
});
after(async () => {
  await app?.close();
});

const current = () => page.locator('.topbar .current').textContent();
// A view shown again may overlap its outgoing instance for the length of the exit transition.
const row = (text) => page.locator('.browse .row', { hasText: text });

describe('keys', () => {
  it('Ctrl+N, Alt+Left and Alt+Right, Ctrl+/', async () => {
    await page.locator('nav button', { hasText: 'Notes' }).click();
    await row('Work').click();
    await row('Plan').first().waitFor();

    await page.keyboard.press('Control+n');
    await eventually(() => server.exists('Work/Untitled.md'), 5000, 'new note on disk');
    assert.equal(server.read('Work/Untitled.md'), '', 'a new note starts empty');
    await page.locator('.note-view').first().waitFor();
    await eventually(async () => (await current()) === 'Untitled.md', 4000, 'the new note shown');
    // Its editor has the focus: typing goes straight in.
    await page.locator('.note-view .cm-editor.cm-focused').waitFor();
    await page.keyboard.type('first words');
    await eventually(() => server.read('Work/Untitled.md') === 'first words', 6000, 'typed text saved');

    // A second one in the vault root does not take the existing "Untitled" there.
    await page.locator('nav button', { hasText: 'Graph' }).click();
    await page.keyboard.press('Control+n');
    await eventually(() => server.exists('Untitled 2.md'), 5000, 'numbered note on disk');
    await eventually(async () => (await current()) === 'Untitled 2.md', 4000, 'the numbered note shown');
    assert.equal(server.read('Untitled.md'), '# Untitled\nalready here\n');

    // Back: the graph, then the Work folder's new note, then the Work folder; forward again.
    await page.keyboard.press('Alt+ArrowLeft');
    await page.locator('.graph').first().waitFor();
    await page.keyboard.press('Alt+ArrowLeft');
    await eventually(async () => (await page.locator('.note-view').count()) >= 1 && (await current()) === 'Untitled.md', 4000, 'back to the note');
    await page.keyboard.press('Alt+ArrowLeft');
    await row('Plan').first().waitFor();
    await page.keyboard.press('Alt+ArrowRight');
    await page.locator('.note-view').first().waitFor();
    await page.keyboard.press('Alt+ArrowRight');
    await page.locator('.graph').first().waitFor();

    // In the editor too, Alt+Left goes back rather than moving the cursor.
    await page.keyboard.press('Alt+ArrowLeft');
    await page.locator('.note-view .cm-content').first().click();
    await page.keyboard.press('Alt+ArrowLeft');
    await row('Plan').first().waitFor();

    await page.keyboard.press('Control+/');
    await eventually(() => page.evaluate(() => document.activeElement === document.querySelector('.entry textarea')), 4000, 'chat entry focused');
  });

  it('the first press of Notes without a Welcome note shows the vault', async () => {
    await page.evaluate(() => localStorage.removeItem('ossel-welcome-opened'));
    await page.reload();
    // The test bridge marks the welcome as opened on every load; take the mark away again.
    await page.evaluate(() => localStorage.removeItem('ossel-welcome-opened'));
    await page.locator('nav button', { hasText: 'Notes' }).click();
    await row('Work').waitFor();
    assert.equal(await page.locator('.note-view').count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('ossel-welcome-opened')), '1');
  });
});
