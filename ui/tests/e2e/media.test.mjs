// The media gallery against the real server: an upload by paste shows up in the grid, selection and
// the strip, and Delete removes the file from the vault.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { eventually, openApp, serverFetch } from './support.mjs';

// A 1 × 1 red PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';

let app, site, server, browser, page;
before(async () => {
  app = await openApp({ 'Welcome.md': '# Welcome\n' });
  ({ site, server, browser, page } = app);
});
after(async () => {
  await app?.close();
});

describe('media view', () => {
  it('a pasted picture appears in the grid, and Delete removes its file', async () => {
    await page.locator('nav button', { hasText: 'Media' }).click();
    await page.locator('.media .dim', { hasText: 'drop files here to add media.' }).waitFor();
    // Paste a file the way the clipboard hands one to the page.
    await page.evaluate((b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const dt = new DataTransfer();
      dt.items.add(new File([bytes], 'red dot.png', { type: 'image/png' }));
      window.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
    }, PNG);
    const cell = page.locator('.media .cell');
    await cell.first().waitFor({ timeout: 8000 });
    assert.equal(await cell.count(), 1);
    const label = await cell.first().getAttribute('aria-label');
    assert.match(label, /^red-dot-.*\.png$/);
    assert.match(await cell.first().getAttribute('title'), /· 70B · double-click to open$/);
    assert.equal(await cell.first().getAttribute('draggable'), 'true');
    const list = await (await serverFetch(server.url + '/media/list')).json();
    const rel = list.items[0].rel_path;
    assert.ok(server.exists(rel), rel);
    // The picture itself loads from the server.
    await eventually(() => cell.first().locator('img').evaluate((img) => img.complete && img.naturalWidth === 1), 5000, 'image');

    await cell.first().click();
    await page.locator('.strip', { hasText: '1 selected' }).waitFor();
    await page.locator('.strip button', { hasText: 'Delete' }).click();
    await eventually(() => !server.exists(rel), 5000, 'file deleted');
    await page.locator('.media .dim', { hasText: 'drop files here to add media.' }).waitFor();
    assert.equal(await page.locator('.strip').count(), 0);
  });
});
