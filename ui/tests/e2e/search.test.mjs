// Search against the real server: a query with a bracket is highlighted literally and markup stays text;
// the top bar's field, snippets opening at the hit, and the all-words mode.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { openApp } from './support.mjs';

let app, site, server, browser, page;
before(async () => {
  app = await openApp({
    'Code.md': '# Code\nthe array a[i] holds <b>bold</b> text\n',
    'Other.md': '# Other\nnothing here ai\n',
    'Tea.md': `# Tea\n${'filler words before the hit. '.repeat(8)}green tea then later some toast\n`,
    'Toast.md': '# Toast\ntoast alone\n',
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

  it('runs from the top bar field; all words finds words apart, and the snippet opens at the hit', async () => {
    await page.locator('.topbar button[aria-label="search notes"]').click();
    await page.locator('.top-search input').fill('toast green');
    await page.keyboard.press('Enter');
    await page.locator('.search .dim', { hasText: 'no matches for "toast green".' }).waitFor();
    assert.equal(await page.locator('.search .field').inputValue(), 'toast green');
    // the top bar's field closes once it has handed the query over
    assert.equal(await page.locator('.top-search input').count(), 0);

    await page.locator('.search .mode input').check();
    await page.locator('.search .count', { hasText: '1 result' }).waitFor();
    const snippet = page.locator('.search .snippet').first();
    // Every word is marked, and the text before the first hit is cut to a short lead.
    assert.deepEqual(await snippet.locator('mark').allTextContents(), ['green', 'toast']);
    const text = await snippet.textContent();
    assert.ok(text.startsWith('\u2026'), text);
    assert.ok(text.indexOf('green') <= 45, text);

    // The mode is kept: a new query from the top bar searches all words too, until switched off.
    await page.locator('.topbar button[aria-label="search notes"]').click();
    await page.locator('.top-search input').fill('TOAST');
    await page.keyboard.press('Enter');
    await page.locator('.search .count', { hasText: '2 results' }).waitFor();
    await page.locator('.search .mode input').uncheck();
    await page.locator('.search .field').fill('later some toast');
    await page.keyboard.press('Enter');
    await page.locator('.search .count', { hasText: '1 result' }).waitFor();
    assert.deepEqual(await page.locator('.search .snippet mark').allTextContents(), ['later some toast']);
  });
});
