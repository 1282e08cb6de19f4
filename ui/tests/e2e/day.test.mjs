// The calendar and day views against the real server, and reminder events: a toast, a chat line and a
// desktop notification when a reminder fires, and a reconnect after a server restart that shows the
// reminder missed meanwhile once, without bringing back what was already shown.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { eventually, launchBrowser, requireRoute, serveDist, serverFetch, startSidecar } from './support.mjs';
import { today } from './chat_support.mjs';

/** "h:mm am" of a moment, as typed into the time field. */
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

/** Adds a reminder for `at` through the day route. */
async function addReminder(text, at) {
  const res = await serverFetch(`${server.url}/day/add`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ date: today(), text, time: typedClock(at) }),
  });
  assert.equal(res.status, 200, await res.text());
}

let site, server, browser, page;
const dailyPath = () => `Dailies/${today()}.md`;

before(async () => {
  site = await serveDist();
  server = await startSidecar({ 'Welcome.md': '# Welcome\n', 'Dailies/2026-01-01.md': '- [ ] old\n' }, site.origin,
    { withClock: true });
  await requireRoute(server.url, 'GET', '/day');
  browser = await launchBrowser(server.url);
  // The web view's notifications, recorded: permission undecided until the page asks.
  await browser.context.addInitScript(() => {
    window.__notifications = [];
    window.__asks = 0;
    let permission = 'default';
    window.Notification = class {
      static get permission() {
        return permission;
      }
      static async requestPermission() {
        window.__asks++;
        permission = 'granted';
        return permission;
      }
      constructor(title, opts) {
        window.__notifications.push({ title, body: opts?.body });
      }
    };
  });
  page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('[page error]', e));
  page.on('console', (m) => process.env.DEBUG_E2E && console.log('[page]', m.text()));
  await page.goto(site.origin + '/');
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await site?.close();
});

const upcoming = async () => (await (await serverFetch(`${server.url}/upcoming?days=14&limit=50`)).json()).items;
const row = (text) => page.locator('.day-view .item', { hasText: text });
// A row's actions show while the pointer is over it. A reload can move the row from under a pointer
// that stays still, so point at it again until the press lands, as a user would.
const pressRowAction = (text, label) =>
  eventually(async () => {
    await row(text).hover();
    await row(text).locator(`[aria-label="${label}"]`).click({ timeout: 1000 });
    return true;
  }, 10000, `${label} on ${text}`);

describe('day planning', () => {
  it('adds a task and a reminder in the day view, checks the task off, edits the reminder and deletes the task', async () => {
    await page.locator('nav button', { hasText: 'Calendar' }).click();
    await page.locator(`.cell[aria-label="${new Date().toDateString()}"]`).click();
    await page.locator('.day-view .hint', { hasText: 'nothing scheduled for this day.' }).waitFor();

    const add = page.locator('.add-input');
    await add.fill('buy milk');
    await add.press('Enter');
    await row('buy milk').waitFor();
    assert.match(server.read(dailyPath()), /^- \[ \] buy milk$/m);
    assert.ok((await upcoming()).some((i) => i.kind === 'task_open' && i.text === 'buy milk'));
    assert.equal(await add.inputValue(), '');

    // with the details row open, its time makes the line a reminder
    await page.locator('.details-btn').click();
    await page.locator('.add .time').fill('11:59 pm');
    await add.fill('dentist');
    await add.press('Enter');
    await row('dentist').locator('.bell').waitFor();
    await eventually(async () => (await page.locator('.add .details').count()) === 0, 4000, 'details row closed after adding');
    const dentist = (await upcoming()).find((i) => i.text === 'dentist');
    assert.equal(dentist?.kind, 'reminder');
    assert.equal(dentist.when, `${today()}T23:59`);
    assert.equal(await row('dentist').locator('.time').textContent(), '11:59 PM');

    // the box checks the task's own line off
    await row('buy milk').locator('[aria-label="mark done"]').click();
    await row('buy milk').locator('[aria-label="mark undone"]').waitFor();
    assert.match(server.read(dailyPath()), /^- \[x\] buy milk$/m);

    // a length picked for the reminder is saved after the pause
    await pressRowAction('dentist', 'edit');
    await row('dentist').locator('select[aria-label="length"]').selectOption('1h');
    const edited = await eventually(async () => {
      const r = (await (await serverFetch(`${server.url}/reminders`)).json()).reminders.find((x) => x.text === 'dentist');
      return r?.end_when ? r : null;
    }, 6000, 'reminder edit');
    assert.equal(edited.when, `${today()}T23:59`);
    assert.equal(edited.end_when, `${today(new Date(Date.now() + 86400000))}T00:59`);

    await pressRowAction('buy milk', 'delete task');
    await eventually(async () => (await row('buy milk').count()) === 0, 6000, 'task row gone');
    assert.doesNotMatch(server.read(dailyPath()), /buy milk/);

    await pressRowAction('dentist', 'cancel reminder');
    await page.locator('.day-view .hint', { hasText: 'nothing scheduled for this day.' }).waitFor();
    assert.equal((await upcoming()).length, 0);
  });

  it('checks tasks of any day on and off through their lines, without the chat, and shows what failed', async () => {
    const dayMs = 86400000;
    const yesterday = new Date(Date.now() - dayMs);
    const tomorrow = today(new Date(Date.now() + dayMs));
    server.write(`Dailies/${today(yesterday)}.md`, 'created : x\ntags : \n\n- [ ] water plants\r\n- [x] sent the card\n');
    server.write(`Dailies/${tomorrow}.md`, '- [ ] pack bags\n');
    const chatBefore = (await (await serverFetch(`${server.url}/chatlog`)).json()).turns.length;

    await page.locator('nav button', { hasText: 'Calendar' }).click();
    if (yesterday.getMonth() !== new Date().getMonth()) await page.locator('[aria-label="previous month"]').click();
    await page.locator(`.cell[aria-label="${yesterday.toDateString()}"]`).click();
    await row('water plants').locator('[aria-label="mark done"]').click();
    await row('water plants').locator('[aria-label="mark undone"]').waitFor();
    await row('sent the card').locator('[aria-label="mark undone"]').click();
    await row('sent the card').locator('[aria-label="mark done"]').waitFor();
    assert.equal(server.read(`Dailies/${today(yesterday)}.md`), 'created : x\ntags : \n\n- [x] water plants\r\n- [ ] sent the card\n');

    // The line changed behind the view: the box says so, and the view shows the note as it is. The
    // view follows changes on disk, so the change is made as the press reaches the server.
    await page.route(
      '**/day/task/toggle*',
      async (route) => {
        server.write(`Dailies/${today(yesterday)}.md`, '- [x] water the plants\n- [ ] sent the card\n');
        await route.continue();
      },
      { times: 1 },
    );
    await row('water plants').locator('[aria-label="mark undone"]').click();
    await page.locator('.day-view .action-error', { hasText: 'not in the daily note any more' }).waitFor();
    await row('water the plants').waitFor();
    await row('water the plants').locator('[aria-label="mark undone"]').click();
    await row('water the plants').locator('[aria-label="mark done"]').waitFor();
    assert.equal(await page.locator('.day-view .action-error').count(), 0);
    assert.equal(server.read(`Dailies/${today(yesterday)}.md`), '- [ ] water the plants\n- [ ] sent the card\n');

    // The calendar's strip checks tomorrow's task off the same way, and shows a refusal too.
    await page.locator('nav button', { hasText: 'Calendar' }).click();
    const strip = (text) => page.locator('.calendar .strip .row', { has: page.getByText(text, { exact: true }) });
    await strip('pack bags').waitFor();
    await page.route(
      '**/day/task/toggle*',
      async (route) => {
        server.write(`Dailies/${tomorrow}.md`, '- [ ] pack the bags\n');
        await route.continue();
      },
      { times: 1 },
    );
    await strip('pack bags').locator('[aria-label="mark done"]').click();
    await page.locator('.calendar .failure', { hasText: 'not in the daily note any more' }).waitFor();
    await strip('pack the bags').locator('[aria-label="mark done"]').click();
    await eventually(async () => (await strip('pack the bags').count()) === 0, 6000, 'checked task off the strip');
    assert.equal(server.read(`Dailies/${tomorrow}.md`), '- [x] pack the bags\n');
    assert.equal(await page.locator('.calendar .failure').count(), 0);

    // None of it went through the assistant.
    assert.equal((await (await serverFetch(`${server.url}/chatlog`)).json()).turns.length, chatBefore);
  });

  it('turns a task into a reminder in one step', async () => {
    await page.locator('nav button', { hasText: 'Calendar' }).click();
    await page.locator(`.cell[aria-label="${new Date().toDateString()}"]`).click();
    const add = page.locator('.add-input');
    await add.fill('call the plumber');
    await add.press('Enter');
    await pressRowAction('call the plumber', 'edit');
    await row('call the plumber').locator('input[aria-label="time"]').fill('11:58 pm');
    await row('call the plumber').locator('.bell').waitFor();
    assert.doesNotMatch(server.read(dailyPath()), /call the plumber/);
    const made = (await (await serverFetch(`${server.url}/reminders`)).json()).reminders.filter((r) => r.text === 'call the plumber');
    assert.deepEqual(made.map((r) => r.when), [`${today()}T23:58`]);
    await pressRowAction('call the plumber', 'cancel reminder');
    await eventually(async () => (await row('call the plumber').count()) === 0, 6000, 'reminder row gone');
  });

  it('a firing reminder shows a toast, a chat line and a notification; after a restart only the missed one follows', async () => {
    await page.locator('nav button', { hasText: 'Calendar' }).click();
    const clock = server.clock;
    const fireAt = nextMinute(clock.now());
    await addReminder('stretch now', fireAt);
    // The server's clock goes to a moment before it: nothing waits for the minute to come round.
    clock.set(fireAt.getTime() - 1000);
    const toast = page.locator('.toast', { hasText: 'stretch now' });
    await toast.waitFor({ timeout: 15000 });
    assert.equal(await toast.locator('.heading').textContent(), 'OSSEL reminder');
    await eventually(() => page.evaluate(() => window.__notifications.length === 1), 4000, 'notification');
    assert.deepEqual(await page.evaluate(() => window.__notifications), [{ title: 'OSSEL reminder', body: 'stretch now' }]);
    assert.equal(await page.evaluate(() => window.__asks), 1);
    await page.locator('nav button', { hasText: 'Ossel' }).click();
    await page.locator('.chat-log .text', { hasText: '⏰ stretch now' }).waitFor();
    await toast.click();
    await eventually(async () => (await toast.count()) === 0, 2000, 'pressing a toast dismisses it');

    // A second reminder falls due while the server is down: it comes back with its clock past it.
    const missAt = nextMinute(clock.now(), 1500);
    await addReminder('water plants', missAt);
    const connects = [];
    page.on('request', (r) => {
      if (r.url().includes('/reminders/events')) connects.push(r.url());
    });
    await server.kill();
    clock.set(missAt.getTime() + 2000);
    await server.restart();

    const missed = page.locator('.toast.missed', { hasText: 'water plants' });
    await missed.waitFor({ timeout: 20000 });
    assert.equal(await missed.locator('.heading').textContent(), 'missed reminder');
    const since = new URL(connects.at(-1)).searchParams.get('since');
    assert.match(since ?? '', new RegExp(`^${today()}T${String(fireAt.getHours()).padStart(2, '0')}:${String(fireAt.getMinutes()).padStart(2, '0')}:\\d\\d$`));
    await page.locator('.chat-log .text', { hasText: '⏰ missed reminder — water plants' }).waitFor();
    // A reminder firing now is a marker: the page acts on events in stream order, so once its line
    // shows, whatever the reconnected stream replayed has been acted on.
    const markAt = nextMinute(clock.now(), 1500);
    await addReminder('marker', markAt);
    clock.set(markAt.getTime() - 1000);
    await page.locator('.chat-log .text', { hasText: '⏰ marker' }).waitFor({ timeout: 15000 });
    const lines = await page.locator('.chat-log .text').allTextContents();
    assert.equal(lines.filter((t) => t === '⏰ stretch now').length, 1);
    assert.equal(lines.filter((t) => t === '⏰ missed reminder — water plants').length, 1);
    assert.equal(await page.locator('.toast', { hasText: 'stretch now' }).count(), 0);
    await eventually(() => page.evaluate(() => window.__notifications.length >= 2), 4000, 'marker notification');
    assert.deepEqual(await page.evaluate(() => window.__notifications.map((n) => n.body)), ['stretch now', 'marker'],
      'no notification for a missed reminder');
  });
});
