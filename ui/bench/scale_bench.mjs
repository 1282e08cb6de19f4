// The interface at vault scale: every goal measured on a make-vault vault of 50,000 notes with the
// figure of a 1,000-note vault from the same run beside it. Run: node bench/scale_bench.mjs
// [notes ...] (default 1000 50000). OSSEL_SIDECAR picks the server binary (a release build gives
// server figures worth comparing with ripgrep).
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, serveDist, serverFetch, startSidecar } from '../tests/e2e/support.mjs';

const MAKE_VAULT = '/work/shared/tools/make-vault';
// make-vault is deterministic, so a vault made once is kept here and copied for each run.
const CACHE = process.env.OSSEL_BENCH_VAULTS ?? path.join(os.tmpdir(), 'ossel-bench-vaults');

function vaultOf(notes) {
  const dir = path.join(CACHE, String(notes));
  const summary = path.join(CACHE, `${notes}.txt`);
  if (!fs.existsSync(summary)) {
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(CACHE, { recursive: true });
    const made = execFileSync(MAKE_VAULT, ['--out', dir, '--notes', String(notes)], { encoding: 'utf8' }).trim();
    fs.writeFileSync(summary, made);
  }
  return { dir, made: fs.readFileSync(summary, 'utf8') };
}
const median = (xs) => {
  const s = [...xs].filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (!s.length) return NaN;
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const max = (xs) => Math.max(...xs);
const f = (x, unit = 'ms') => (Number.isFinite(x) ? `${x.toFixed(1)} ${unit}` : 'n/a');
const nextFrame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(performance.now())))));

async function browseFigures(page, folder) {
  // Press to rows painted, five times.
  const open = [];
  for (let i = 0; i < 5; i++) {
    await page.locator('nav button', { hasText: 'Notes' }).click();
    await page.locator('.browse .row', { hasText: folder }).first().waitFor();
    open.push(await page.evaluate((name) => new Promise((resolve) => {
      const row = [...document.querySelectorAll('.browse .row')].find((r) => r.querySelector('.name')?.textContent === name);
      const t0 = performance.now();
      // Daily notes are named by date: the first such row means the folder's list is in.
      const wait = () => {
        if ([...document.querySelectorAll('.browse .row .name')].some((n) => /^\d{4}-\d\d-\d\d$/.test(n.textContent))) {
          requestAnimationFrame(() => resolve(performance.now() - t0));
        } else requestAnimationFrame(wait);
      };
      row.click();
      requestAnimationFrame(wait);
    }), folder));
  }
  // Jumps anywhere in the list, the scroll position set from a task as a user's scroll arrives.
  // The frame that shows the new position is timed from its first scroll event (a capturing
  // listener, so before the list's own) until its rendering is done (a message posted from its
  // animation-frame callback runs after it); the rows on screen in that frame are checked, so a
  // blank frame counts.
  const jumps = await page.evaluate(async () => {
    const el = [...document.querySelectorAll('.view-area .view')].pop();
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    let scrolled = 0;
    const onScroll = () => { scrolled ||= performance.now(); };
    window.addEventListener('scroll', onScroll, { capture: true, passive: true });
    const out = [];
    for (const at of [0.25, 0.9, 0.5, 1, 0.1, 0.75, 0, 0.6, 0.35]) {
      await frame();
      await new Promise((r) => setTimeout(r, 0));
      scrolled = 0;
      el.scrollTop = at * (el.scrollHeight - el.clientHeight);
      out.push(await new Promise((resolve) => requestAnimationFrame(() => {
        const box = el.getBoundingClientRect();
        // Two points half a row apart: a gap between rows can hold one of them, never both.
        const rowAt = (y) => !!document.elementFromPoint(box.left + box.width / 2, y)?.closest('.browse .row');
        const covered = rowAt(box.top + box.height / 2) || rowAt(box.top + box.height / 2 + 23);
        const begun = scrolled || performance.now();
        const done = new MessageChannel();
        done.port1.onmessage = () => resolve({ work: performance.now() - begun, covered, scrolled: scrolled > 0 });
        done.port2.postMessage(0);
      })));
    }
    window.removeEventListener('scroll', onScroll, { capture: true });
    return out;
  });
  const rows = await page.locator('.browse .row').count();
  // Leaving: the press on another view until the next frame.
  const leave = await page.evaluate(() => new Promise((resolve) => {
    const t0 = performance.now();
    [...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === 'Calendar').click();
    const handled = performance.now() - t0;
    requestAnimationFrame(() => resolve({ handled, frame: performance.now() - t0 }));
  }));
  const work = jumps.map((j) => j.work);
  return { open: median(open), work: median(work), workMax: max(work),
           blank: jumps.filter((j) => !j.covered).length, jumpCount: jumps.length, rows, leave };
}

async function heapMb(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  const h = await cdp.send('Runtime.getHeapUsage');
  return h.usedSize / (1024 * 1024);
}

async function graphFigures(page, server, vault) {
  // One untimed pass of each first, so both read the vault from the page cache: a cold first
  // reader would pay the disk for the other.
  await (await serverFetch(`${server.url}/graph`)).json();
  spawnSync('rg', ['-c', '\\[\\[', vault], { stdio: 'ignore' });
  const graphMs = [];
  for (let i = 0; i < 3; i++) {
    // Timed from here: the page has no access to the test token, and the reply is the same.
    const t = process.hrtime.bigint();
    await (await serverFetch(`${server.url}/graph`)).json();
    graphMs.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  const rg = [];
  for (let i = 0; i < 3; i++) {
    const t = process.hrtime.bigint();
    spawnSync('rg', ['-c', '\\[\\[', vault], { stdio: 'ignore' });
    rg.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  const first = [];
  for (let i = 0; i < 3; i++) {
    await page.locator('nav button', { hasText: 'Calendar' }).click();
    await page.waitForFunction(() => !window.__osselGraph);
    const t0 = await page.evaluate(() => {
      window.__pressAt = performance.now();
      [...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === 'Graph').click();
      return window.__pressAt;
    });
    await page.waitForFunction(() => window.__osselGraph?.firstFrameAt > 0, null, { timeout: 60000 });
    first.push(await page.evaluate((t) => window.__osselGraph.firstFrameAt - t, t0));
  }
  // Idle: how long until the loop sleeps, then frames drawn in two idle seconds.
  const t0 = Date.now();
  await page.waitForFunction(() => window.__osselGraph.asleep, null, { timeout: 120000, polling: 200 });
  const toRest = Date.now() - t0;
  const idleFrames = await page.evaluate(async () => {
    const n = window.__osselGraph.frames;
    await new Promise((r) => setTimeout(r, 2000));
    return window.__osselGraph.frames - n;
  });
  // Leaving: from the press on another view's button until the graph has stopped and let go of its
  // scene (its loop, GPU buffers and labels).
  const leave = await page.evaluate(async () => {
    const t = performance.now();
    [...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === 'Calendar').click();
    while (window.__osselGraph) await new Promise((r) => setTimeout(r, 0));
    return performance.now() - t;
  });
  return { graph: median(graphMs), rg: median(rg), first: median(first), toRest, idleFrames, leave };
}

async function pickerFigures(page, note) {
  const bodies = [];
  page.on('response', async (r) => {
    if (new URL(r.url()).pathname === '/notes') bodies.push((await r.body().catch(() => Buffer.alloc(0))).length);
  });
  const firstBracket = [];
  for (let i = 0; i < 3; i++) {
    await page.locator('nav button', { hasText: 'Notes' }).click();
    await page.locator('.browse .row', { hasText: note }).first().click();
    await page.locator('.note-view .cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('\n');
    const t = await page.evaluate(() => {
      window.__bracketAt = performance.now();
      return window.__bracketAt;
    });
    await page.keyboard.type('[');
    await page.locator('.cm-ossel-picker [role=option]').first().waitFor();
    firstBracket.push(await page.evaluate((t0) => performance.now() - t0, t));
    await page.keyboard.press('Escape');
    await page.keyboard.press('Backspace');
  }
  await page.keyboard.type('[');
  await page.locator('.cm-ossel-picker [role=option]').first().waitFor();
  // Per key: keydown until the key's events, the editor update and the picker's ranking are done.
  await page.evaluate(() => {
    window.__keys = [];
    document.addEventListener('keydown', () => {
      const t0 = performance.now();
      setTimeout(() => window.__keys.push(performance.now() - t0), 0);
    }, true);
  });
  for (const ch of 'planning n') {
    await page.keyboard.type(ch);
    await nextFrame(page);
  }
  const keys = await page.evaluate(() => window.__keys);
  const shown = await page.locator('.cm-ossel-picker [role=option]').count();
  await page.keyboard.press('Escape');
  // Baseline in the same note: the same figure for keys typed with the picker closed. This
  // measure waits for the page's next task, which Chromium runs after the frame an input
  // schedules, so both rows sit near one frame when the key's own work is small.
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' ');
  await page.evaluate(() => { window.__keys = []; });
  for (const ch of 'plain text') {
    await page.keyboard.type(ch);
    await nextFrame(page);
  }
  const plain = await page.evaluate(() => window.__keys);
  return { firstBracket: median(firstBracket), perKey: median(keys), keyMax: max(keys), bodies, shown,
           plainKey: median(plain), plainMax: max(plain) };
}

async function noteCheckFigures(page, note) {
  await page.locator('nav button', { hasText: 'Notes' }).click();
  await page.locator('.browse .row', { hasText: note }).first().click();
  await page.locator('.note-view .cm-content').waitFor();
  const sizes = [];
  const listen = async (r) => {
    const u = new URL(r.url());
    if (u.pathname === '/note' && r.request().method() === 'GET') sizes.push({ status: r.status(), bytes: (await r.body().catch(() => Buffer.alloc(0))).length });
  };
  page.on('response', listen);
  const t0 = Date.now();
  while (sizes.length < 3 && Date.now() - t0 < 15000) await nextFrame(page);
  page.off('response', listen);
  return sizes;
}

async function measure(site, notes) {
  const { dir, made } = vaultOf(notes);
  const server = await startSidecar({}, site.origin);
  execFileSync('cp', ['-a', `${dir}/.`, server.vault]);
  const browser = await launchBrowser(server.url);
  const page = await browser.context.newPage();
  const cdp = await browser.context.newCDPSession(page);
  try {
    const upcoming = [];
    page.on('request', (r) => new URL(r.url()).pathname === '/upcoming' && upcoming.push(1));
    await page.goto(site.origin + '/');
    await page.locator('.browse .row', { hasText: 'Dailies' }).waitFor({ timeout: 60000 });
    await nextFrame(page);
    const heapStart = await heapMb(cdp);
    // The calendar marks days that have a dated note from the vault's note list, which the page
    // then keeps for the link picker: measured apart, so the folder's own share shows.
    const listed = page.waitForResponse((r) => new URL(r.url()).pathname === '/notes');
    await page.locator('nav button', { hasText: 'Calendar' }).click();
    await (await listed).finished();
    await page.locator('nav button', { hasText: 'Notes' }).click();
    await page.locator('.browse .row', { hasText: 'Dailies' }).waitFor();
    await nextFrame(page);
    const heapListed = await heapMb(cdp);
    const browse = await browseFigures(page, 'Dailies');
    await page.locator('nav button', { hasText: 'Notes' }).click();
    await page.locator('.browse .row', { hasText: 'Dailies' }).waitFor();
    await nextFrame(page);
    const heapAfter = await heapMb(cdp);
    if (LISTS_ONLY) return { made, upcoming: upcoming.length, heapStart, heapListed, heapAfter, browse };
    const graph = await graphFigures(page, server, server.vault);
    const picker = await pickerFigures(page, 'dudozez');
    const checks = await noteCheckFigures(page, 'dudozez');
    return { made, upcoming: upcoming.length, heapStart, heapListed, heapAfter, browse, graph, picker, checks };
  } finally {
    await browser.close();
    await server.stop();
  }
}

// OSSEL_SCALE_ONLY=lists measures the lists, start-up and memory alone (quicker while working on lists).
const LISTS_ONLY = process.env.OSSEL_SCALE_ONLY === 'lists';
const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
const site = await serveDist();
const results = [];
try {
  for (const n of sizes.length ? sizes : [1000, 50000]) {
    console.log(`# measuring a ${n}-note vault…`);
    results.push([n, await measure(site, n)]);
  }
} finally {
  await site.close();
}

const row = (label, pick) => console.log(`  ${label.padEnd(58)} ${results.map(([n, r]) => `${n}: ${pick(r)}`).join('   ')}`);
for (const [n, r] of results) console.log(`vault ${n}: ${r.made}`);
console.log('1. lists (the Dailies folder: one daily per five notes)');
row('press to rows painted (median of 5)', (r) => f(r.browse.open));
row('scroll jump: scroll event to frame drawn (median / max of 9)', (r) => `${f(r.browse.work)} / ${f(r.browse.workMax)}`);
row('scroll jump frames without rows in the middle of the view', (r) => `${r.browse.blank} of ${r.browse.jumpCount}`);
row('rows in the page at the end of the list', (r) => String(r.browse.rows));
row('leaving the view: press handled / next frame', (r) => `${f(r.browse.leave.handled)} / ${f(r.browse.leave.frame)}`);
if (!LISTS_ONLY) {
  console.log('2. graph');
  row('GET /graph (median of 3)', (r) => f(r.graph.graph));
  row("baseline: rg -c '\\[\\[' on the vault (median of 3)", (r) => f(r.graph.rg));
  row('press to first frame drawn (median of 3)', (r) => f(r.graph.first));
  row('time until the frame loop sleeps', (r) => f(r.graph.toRest));
  row('frames drawn in 2 idle seconds after that', (r) => String(r.graph.idleFrames));
  row('press on Calendar to the graph stopped and freed', (r) => f(r.graph.leave));
  console.log('3. link picker');
  row('"[" to suggestions shown, each of 3 opened notes (median)', (r) => f(r.picker.firstBracket));
  row('/notes reply bodies for those (bytes)', (r) => r.picker.bodies.join(', '));
  row('a key while open: handling (median / max of 10)', (r) => `${f(r.picker.perKey)} / ${f(r.picker.keyMax)}`);
  row('baseline: a key with the picker closed (median / max of 10)', (r) => `${f(r.picker.plainKey)} / ${f(r.picker.plainMax)}`);
  console.log('4. open note left idle');
  row('change checks: status and body bytes', (r) => r.checks.map((c) => `${c.status}:${c.bytes}B`).join(', '));
}
console.log('5. start-up');
row('GET /upcoming requests', (r) => String(r.upcoming));
console.log('6. memory');
row('JS heap after start (after a GC)', (r) => f(r.heapStart, 'MB'));
row('JS heap with the note list held (calendar marks, link picker)', (r) => f(r.heapListed, 'MB'));
row('JS heap after browsing the folder and leaving it', (r) => f(r.heapAfter, 'MB'));
