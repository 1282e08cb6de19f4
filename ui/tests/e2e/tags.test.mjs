// The tags overview against the real server: every tag with its count, a tag opens its notes, and
// Alt+Left goes back to the overview.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { openApp } from './support.mjs';

let app, page;
before(async () => {
  app = await openApp({
    'Work/Plan.md': '# Plan\n#work and #home\n',
    'Work/Other.md': '# Other\n#work\n',
  });
  ({ page } = app);
});
after(async () => {
  await app?.close();
});

describe('tags', () => {
  it('lists every tag with its count; a tag opens its notes', async () => {
    await page.locator('nav button', { hasText: 'Notes' }).click();
    await page.locator('.chip', { hasText: '# tags' }).click();
    const tag = (t) => page.locator('.overview .tag', { hasText: t });
    await tag('#work').waitFor();
    assert.equal(await tag('#work').locator('.n').textContent(), '2');
    assert.equal(await tag('#home').locator('.n').textContent(), '1');
    await tag('#work').click();
    await page.locator('.tags h1', { hasText: '#work' }).waitFor();
    await page.locator('.tags .stem', { hasText: 'Other' }).waitFor();
    await page.keyboard.press('Alt+ArrowLeft');
    await tag('#home').waitFor();
  });
});
