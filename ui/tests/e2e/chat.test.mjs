// The chat panel against the real server and a fake model service: streamed text with the cursor,
// tool breadcrumbs that open notes, a deterministic verb that needs no model, and the figures for
// first-text latency and scrolling a 500-turn log.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { eventually, launchBrowser, requireRoute, serveDist, serverFetch, startSidecar } from './support.mjs';
import { openChat, send, startFakeModel, today, useFakeModel } from './chat_support.mjs';

const lastUser = (body) => [...body.messages].reverse().find((m) => m.role === 'user');
const lastContent = (m) => (typeof m?.content === 'string' ? m.content : (m?.content ?? []).map((b) => b.text ?? '').join(''));

/** The fake model's script, chosen by the conversation. */
function script(body) {
  const last = body.messages.at(-1);
  if (last.role === 'tool') return [{ text: 'Saved ' }, { text: 'the idea.' }];
  const said = lastContent(lastUser(body));
  if (said.includes('idea')) return [{ tool: { name: 'create_note', args: { path: 'Ideas.md', content: 'a quiet idea' } } }];
  if (said.includes('slowly')) return [{ text: 'Hello' }, { wait: 1500 }, { text: ' world' }];
  return [{ text: 'Hi there.' }];
}

/** 500 turns of an earlier conversation today, in the chat log's own format. */
function longLog() {
  const turns = [];
  for (let i = 0; i < 500; i++) {
    const who = i % 2 ? 'ossel' : 'you';
    const text = i % 2
      ? `Reply ${i}: here is a longer answer with a few sentences so that the turn wraps onto more than one line in the narrow window.`
      : `question ${i}`;
    turns.push(`**${who}** · 9:${String(i % 60).padStart(2, '0')} AM\n${text}\n`);
  }
  return turns.join('\n');
}

let site, server, model, browser, page;

before(async () => {
  site = await serveDist();
  model = await startFakeModel(script);
  server = await startSidecar({ 'Welcome.md': '# Welcome\n', [`System/ChatLog/${today()}.md`]: longLog() }, site.origin);
  await requireRoute(server.url, 'GET', '/chatlog');
  await useFakeModel(server.url, model.url);
  browser = await launchBrowser(server.url);
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await model?.close();
  await site?.close();
});

beforeEach(async () => {
  await page?.close();
  page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('[page error]', e));
  await page.goto(site.origin + '/');
});

describe('chat panel', () => {
  it('streams the reply with a blinking cursor, then keeps it as a turn', async () => {
    await openChat(page);
    await page.locator('.chat-log .turn').nth(499).waitFor();
    // Time each piece of the reply as it passes into the page, to measure how soon it is on screen.
    await page.evaluate(() => {
      const orig = window.fetch;
      window.__arrivals = [];
      window.fetch = async (...a) => {
        const res = await orig(...a);
        if (!String(a[0]).endsWith('/chat') || !res.body) return res;
        const stamp = new TransformStream({
          transform(chunk, c) {
            window.__arrivals.push(performance.now());
            c.enqueue(chunk);
          },
        });
        return new Response(res.body.pipeThrough(stamp), { status: res.status, statusText: res.statusText, headers: res.headers });
      };
      window.__shown = new Promise((resolve) => {
        const obs = new MutationObserver(() => {
          const t = document.querySelector('.turn.pending .text');
          if (t && t.textContent.includes('Hello')) {
            obs.disconnect();
            const seen = performance.now();
            requestAnimationFrame(() => resolve({ seen, painted: performance.now(), wall: Date.now() }));
          }
        });
        obs.observe(document.querySelector('.chat-log'), { childList: true, subtree: true, characterData: true });
      });
    });
    await send(page, 'say hello slowly');
    await page.locator('.turn.pending .text', { hasText: 'Hello' }).waitFor();
    assert.equal(await page.locator('.turn.pending .cursor').count(), 1, 'cursor while streaming');
    assert.equal(await page.locator('.entry textarea').isDisabled(), true);
    assert.equal(await page.locator('.entry textarea').getAttribute('placeholder'), 'ossel is typing…');
    const shown = await page.evaluate(() => window.__shown);
    const arrivals = await page.evaluate(() => window.__arrivals);
    await eventually(async () => (await page.locator('.turn.pending').count()) === 0, 6000, 'stream end');
    const last = page.locator('.chat-log .turn').last();
    assert.equal(await last.locator('.speaker').textContent(), 'ossel');
    assert.equal(await last.locator('.text').textContent(), 'Hello world');
    assert.equal(await page.locator('.cursor').count(), 0);
    const you = page.locator('.chat-log .turn').nth(-2);
    assert.equal(await you.locator('.speaker').textContent(), 'you');
    assert.equal(await you.locator('.text').textContent(), 'say hello slowly');
    // the history went along, bounded: of 500 earlier turns only the newest, ending with the new message
    const sent = model.state.requests.at(-1).messages.filter((m) => m.role !== 'system');
    assert.equal(sent.length, 40);
    assert.equal(sent.at(-1).content, 'say hello slowly');
    console.log(
      `[figures] first streamed text: in the DOM ${(shown.seen - arrivals[0]).toFixed(1)} ms and painted ` +
      `${(shown.painted - arrivals[0]).toFixed(1)} ms after its bytes reached the page; ` +
      `${shown.wall - model.state.firstChunkAt.at(-1)} ms after the model service sent it (through the server)`,
    );
  });

  it('shows tool breadcrumbs that open the note, and the text after the tool round', async () => {
    await openChat(page);
    await send(page, 'save this idea please');
    const crumb = page.locator('.chat-log .turn').last().locator('.crumb', { hasText: '» created Ideas.md' });
    await crumb.waitFor();
    // the crumb shows while the reply still streams; its text is final once the turn is kept
    await eventually(async () => (await page.locator('.turn.pending').count()) === 0, 6000, 'stream end');
    assert.equal(await page.locator('.chat-log .turn').last().locator('.text').textContent(), 'Saved the idea.');
    assert.equal(await crumb.evaluate((el) => el.tagName), 'BUTTON');
    assert.match(server.read('Ideas.md'), /a quiet idea/);
    await crumb.click();
    await page.locator('.note-view .cm-content').waitFor();
    assert.equal(await page.locator('.note-title').textContent(), 'Ideas');
  });

  it('sets a reminder by phrase without asking the model, and the calendar lists it', async () => {
    const before = model.state.requests.length;
    await openChat(page);
    await send(page, 'remind me to stretch in 30 min');
    const turn = page.locator('.chat-log .turn').last();
    await turn.locator('.crumb', { hasText: '» set reminder' }).waitFor();
    assert.match(await turn.locator('.text').textContent(), /^⏰ reminder set — stretch · in /);
    assert.equal(model.state.requests.length, before, 'no model request');
    const up = await (await serverFetch(`${server.url}/upcoming?days=14&limit=50`)).json();
    assert.ok(up.items.some((i) => i.kind === 'reminder' && i.text === 'stretch'));
    // the reply refreshed the shared upcoming list, so the calendar strip shows it at once
    await page.locator('nav button', { hasText: 'Calendar' }).click();
    await page.locator('.strip .row', { hasText: 'stretch' }).waitFor();
  });

  it('keeps /help and /search in the interface and shows a failed model call in plain words inside its turn, with Retry', async () => {
    const before = model.state.requests.length;
    await send(page, '/HELP');
    await page.locator('.topbar .action.active[title="help"]').waitFor({ timeout: 4000 });
    await send(page, '/search flow');
    await eventually(async () => (await page.locator('.topbar').textContent()).includes('search: flow'), 4000, 'search view');
    assert.equal(model.state.requests.length, before);
    // the model service cannot be reached: one error line, shown inside the failed turn
    await useFakeModel(server.url, 'http://127.0.0.1:9');
    try {
      await openChat(page);
      await send(page, 'hello?');
      const failed = page.locator('.chat-log .turn').last();
      await failed.locator('.turn-error').waitFor();
      assert.equal(await failed.locator('.turn-error').textContent(), 'Could not reach http://127.0.0.1:9. Check the address and your connection.');
      assert.equal(await page.locator('.entry .err').count(), 0, 'not repeated above the entry');
      await page.locator('.setup').waitFor();
    } finally {
      await useFakeModel(server.url, model.url);
    }
    await page.locator('.chat-log .turn').last().locator('button.retry').click();
    await eventually(async () => (await page.locator('.chat-log .turn').last().locator('.text').textContent()) === 'Hi there.', 6000, 'retried answer');
    assert.equal(await page.locator('.chat-log .turn').nth(-2).locator('.text').textContent(), 'hello?');
    assert.equal(await page.locator('.chat-log .turn-error').count(), 0, 'the failed exchange was replaced');
  });

  it('scrolls a 500-turn log (frame figures)', async () => {
    await openChat(page);
    await page.locator('.chat-log .turn').nth(499).waitFor();
    const figures = await page.evaluate(async () => {
      const log = document.querySelector('.chat-log');
      const frames = async (ms, step) => {
        const gaps = [];
        let last = performance.now();
        const end = last + ms;
        await new Promise((resolve) => {
          const tick = (now) => {
            gaps.push(now - last);
            last = now;
            if (step) step();
            if (now < end) requestAnimationFrame(tick);
            else resolve();
          };
          requestAnimationFrame(tick);
        });
        gaps.shift();
        gaps.sort((a, b) => a - b);
        const pick = (q) => gaps[Math.min(gaps.length - 1, Math.floor(q * gaps.length))];
        return { frames: gaps.length, p50: pick(0.5), p95: pick(0.95), max: gaps.at(-1), over25: gaps.filter((g) => g > 25).length };
      };
      const idle = await frames(1500);
      log.scrollTop = 0;
      let dir = 1;
      const scroll = await frames(3000, () => {
        log.scrollTop += dir * 120;
        if (log.scrollTop + log.clientHeight >= log.scrollHeight - 1) dir = -1;
        if (log.scrollTop <= 0) dir = 1;
      });
      return { idle, scroll, height: log.scrollHeight };
    });
    // Closing the panel drops the log's elements; reopening draws all 500 turns again.
    await page.locator('nav button', { hasText: 'Ossel' }).click();
    await eventually(async () => (await page.locator('.chat-log').count()) === 0, 4000, 'panel closed');
    const drawMs = await page.evaluate(() => new Promise((resolve) => {
      const t0 = performance.now();
      const obs = new MutationObserver(() => {
        if (document.querySelectorAll('.chat-log .turn').length >= 500) {
          obs.disconnect();
          requestAnimationFrame(() => resolve(performance.now() - t0));
        }
      });
      obs.observe(document.body, { childList: true, subtree: true });
      [...document.querySelectorAll('nav button')].find((b) => b.textContent === 'Ossel').click();
    }));
    console.log(`[figures] reopening the panel draws the 500-turn log in ${drawMs.toFixed(1)} ms (to the next frame)`);
    const f = (x) => `${x.frames} frames, median ${x.p50.toFixed(1)} ms, p95 ${x.p95.toFixed(1)} ms, max ${x.max.toFixed(1)} ms, ${x.over25} over 25 ms`;
    console.log(`[figures] 500-turn log (${figures.height} px): idle baseline ${f(figures.idle)}; scrolling 120 px per frame ${f(figures.scroll)}`);
    assert.ok(figures.scroll.frames > 0);
  });
});
