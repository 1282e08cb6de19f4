// The folder browser against the real server: create a folder and a note, delete both in two clicks.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { eventually, openApp } from './support.mjs';

let app, site, server, browser, page;
before(async () => {
  app = await openApp({ 'Welcome.md': '# Welcome\n', 'System/Activity/x.md': 'x\n' });
  ({ site, server, browser, page } = app);
});
after(async () => {
  await app?.close();
});

const row = (text) => page.locator('.browse .row', { hasText: text });

describe('browse view', () => {
  it('creates a folder and a note in it, then deletes both in two clicks', async () => {
    await page.locator('nav button', { hasText: 'Notes' }).click();
    await row('Welcome').waitFor();
    // System is last, dimmed, and not a button.
    assert.equal(await page.locator('.browse .row').last().textContent().then((t) => t.trim()), 'System');

    await page.locator('.chip', { hasText: '+ folder' }).click();
    await page.keyboard.type('Trips');
    await page.keyboard.press('Enter');
    await eventually(() => server.exists('Trips'), 5000, 'folder on disk');
    await page.locator('.browse .dim', { hasText: 'empty folder.' }).waitFor();

    await page.locator('.chip', { hasText: '+ note' }).click();
    assert.equal(await page.locator('.browse input.create').getAttribute('placeholder'), 'new note name');
    await page.keyboard.type('Lisbon.MD');
    await page.keyboard.press('Enter');
    await eventually(() => server.exists('Trips/Lisbon.MD.md'), 5000, 'note on disk');
    // A new note starts empty, so whatever is pasted first (front matter too) is read as written.
    assert.equal(server.read('Trips/Lisbon.MD.md'), '');
    await page.locator('.note-view').waitFor();

    // The Notes button leads back to the vault root.
    await page.locator('nav button', { hasText: 'Notes' }).click();
    await row('Trips').click();
    await row('Lisbon.MD').waitFor();
    // The first press arms; the note is still there.
    await row('Lisbon.MD').hover();
    await row('Lisbon.MD').locator('button.del').click();
    assert.equal(await row('Lisbon.MD').locator('button.del').textContent(), '✓');
    assert.ok(server.exists('Trips/Lisbon.MD.md'));
    await row('Lisbon.MD').locator('button.del').click();
    await eventually(() => !server.exists('Trips/Lisbon.MD.md'), 5000, 'note deleted');
    await page.locator('.browse .dim', { hasText: 'empty folder.' }).waitFor();
  });

  it('deletes a folder only on the second press of the same row', async () => {
    await page.goto(site.origin + '/');
    await page.locator('nav button', { hasText: 'Notes' }).click();
    await row('Trips').waitFor();
    await row('Trips').hover();
    await row('Trips').locator('button.del').click();
    await row('Welcome').hover();
    await row('Welcome').locator('button.del').click();
    // Arming another row disarmed the first; nothing was deleted.
    assert.equal(await row('Trips').locator('button.del').textContent(), '×');
    assert.ok(server.exists('Trips') && server.exists('Welcome.md'));
    await row('Trips').hover();
    await row('Trips').locator('button.del').click();
    await row('Trips').locator('button.del').click();
    await eventually(() => !server.exists('Trips'), 5000, 'folder deleted');
    assert.ok(server.exists('Welcome.md'));
    await eventually(() => row('Trips').count().then((n) => n === 0), 5000, 'row gone');
  });

  it('opens the folder pressed even when the folder it leaves changes on disk meanwhile', async () => {
    fs.mkdirSync(path.join(server.vault, 'Deep'));
    fs.writeFileSync(path.join(server.vault, 'Deep', 'Inner.md'), 'inside\n');
    await page.goto(site.origin + '/');
    await page.locator('nav button', { hasText: 'Notes' }).click();
    await row('Deep').waitFor();
    // The listing of the folder pressed is held until both folders have changed on disk and the
    // list has asked again.
    const asked = [];
    let release;
    const held = new Promise((r) => (release = r));
    const isListing = (u) => new URL(u).pathname === '/folder';
    await page.route(isListing, async (route) => {
      asked.push(new URL(route.request().url()).searchParams.get('path'));
      if (asked.length === 1) await held;
      await route.continue();
    });
    await row('Deep').click();
    await eventually(() => asked.length === 1, 5000, 'the folder asked for');
    // A sync tool brings a note to each folder: the list must ask again for the one it goes to.
    fs.writeFileSync(path.join(server.vault, 'Arrived.md'), 'from elsewhere\n');
    fs.writeFileSync(path.join(server.vault, 'Deep', 'Also.md'), 'from elsewhere\n');
    await eventually(() => asked.length >= 2, 5000, 'the list asked again after the change');
    release();
    await row('Inner').waitFor();
    await row('Also').waitFor();
    await page.unroute(isListing);
    assert.equal(await row('Welcome').count(), 0, 'the folder left is not listed');
  });
});
