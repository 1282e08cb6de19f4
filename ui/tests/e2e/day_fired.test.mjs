// A reminder that fires against the real server: it notifies once, stays in the day view marked done,
// and a reload of the page neither shows its toast nor notifies of it again.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { eventually, launchBrowser, requireRoute, serveDist, serverFetch, startSidecar } from './support.mjs';
import { today } from './chat_support.mjs';

/** "h:mm am" of a moment, as the day routes take it. */
function typedClock(d) {
  const h = d.getHours();
  return `${h % 12 === 0 ? 12 : h % 12}:${String(d.getMinutes()).padStart(2, '0')} ${h < 12 ? 'am' : 'pm'}`;
}

/** The next whole minute at least `margin` ms after `now` (the server's clock). */
function nextMinute(now, margin = 2500) {
  const d = new Date(now);
  d.setSeconds(0, 0);
  d.setMinutes(d.getMinutes() + 1);
  if (d.getTime() - now < margin) d.setMinutes(d.getMinutes() + 1);
  return d;
}

let site, server, browser, page;
before(async () => {
  site = await serveDist();
  server = await startSidecar({ 'Welcome.md': '# Welcome\n' }, site.origin, { withClock: true });
  await requireRoute(server.url, 'GET', '/day');
  browser = await launchBrowser(server.url);
  // Notifications recorded per page load; permission already given.
  await browser.context.addInitScript(() => {
    window.__notifications = [];
    window.Notification = class {
      static get permission() {
        return 'granted';
      }
      static async requestPermission() {
        return 'granted';
      }
      constructor(title, opts) {
        window.__notifications.push({ title, body: opts?.body });
      }
    };
  });
  page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('[page error]', e));
  await page.goto(site.origin + '/');
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await site?.close();
});

const openToday = async () => {
  await page.locator('nav button', { hasText: 'Calendar' }).click();
  await page.locator(`.cell[aria-label="${new Date().toDateString()}"]`).click();
};
const firedRow = () => page.locator('.day-view .item.fired', { hasText: 'ping the kettle' });

describe('fired reminders', () => {
  it('stay in the day view marked done and are not notified again after a reload', async () => {
    const fireAt = nextMinute(server.clock.now());
    const res = await serverFetch(`${server.url}/day/add`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ date: today(), text: 'ping the kettle', time: typedClock(fireAt) }),
    });
    assert.equal(res.status, 200, await res.text());
    await openToday();
    await page.locator('.day-view .item', { hasText: 'ping the kettle' }).locator('[aria-label="cancel reminder"]').waitFor({ state: 'attached' });
    // The calendar and the day view light the Calendar button, not Notes.
    assert.equal(await page.locator('nav button.view-active').textContent(), 'Calendar');
    // The server's clock goes to a moment before it: nothing waits for the minute to come round.
    server.clock.set(fireAt.getTime() - 1000);
    await page.locator('.toast', { hasText: 'ping the kettle' }).waitFor({ timeout: 15000 });
    await eventually(() => page.evaluate(() => window.__notifications.length === 1), 4000, 'one notification');

    // Once fired (and expired, having no end) it stays on its day, done, with nothing to cancel.
    await firedRow().waitFor({ timeout: 8000 });
    assert.equal(await firedRow().locator('.text.done').count(), 1);
    assert.equal(await firedRow().locator('[aria-label="cancel reminder"]').count(), 0);
    const h = fireAt.getHours();
    const clock = `${h % 12 === 0 ? 12 : h % 12}:${String(fireAt.getMinutes()).padStart(2, '0')} ${h < 12 ? 'AM' : 'PM'}`;
    assert.equal(await firedRow().locator('.time').textContent(), clock);

    // The server still holds the firing for replay; the reloaded page asks only for what came after it.
    const streams = [];
    page.on('request', (r) => {
      if (r.url().includes('/reminders/events')) streams.push(new URL(r.url()).searchParams.get('since'));
    });
    const connected = page.waitForResponse((r) => r.url().includes('/reminders/events'));
    await page.reload();
    await connected;
    const hh = String(fireAt.getHours()).padStart(2, '0');
    const mm = String(fireAt.getMinutes()).padStart(2, '0');
    assert.match(streams[0] ?? '', new RegExp(`^${today()}T${hh}:${mm}:\\d\\d$`));
    await openToday();
    await firedRow().waitFor();
    assert.equal(await page.locator('.toast').count(), 0);
    assert.equal(await page.evaluate(() => window.__notifications.length), 0);
  });
});
