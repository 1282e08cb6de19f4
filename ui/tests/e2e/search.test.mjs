// Search against the real server: a query with a bracket is highlighted literally and markup stays text.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { openApp } from './support.mjs';

let app, site, server, browser, page;
before(async () => {
  app = await openApp({
    'Code.md': '# Code\nthe array a[i] holds <b>bold</b> text\n',
    'Other.md': '# Other\nnothing here ai\n',
  });
  ({ site, server, browser, page } = app);
});
after(async () => {
  await app?.close();
});

describe('search view', () => {
  it('highlights a query with a bracket literally and shows markup as text', async () => {
    // "/search" in the chat entry opens the view, as the user would.
    await page.locator('.entry textarea').fill('/search a[i]');
    await page.keyboard.press('Enter');
    await page.locator('.search mark').waitFor({ timeout: 8000 });
    assert.equal(await page.locator('.search mark').first().textContent(), 'a[i]');
    assert.equal(await page.locator('.search .count').textContent(), '1 result');
    assert.equal(await page.locator('.search .snippet b').count(), 0);
    assert.match(await page.locator('.search .snippet').first().textContent(), /<b>bold<\/b>/);
    await page.locator('.search .field').fill('a.i');
    await page.keyboard.press('Enter');
    await page.locator('.search .dim', { hasText: 'no matches for "a.i".' }).waitFor();
  });
});
