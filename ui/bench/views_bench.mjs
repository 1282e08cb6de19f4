// Benchmarks of the graph and browse views. Each figure is printed next to a baseline measured in
// the same run: the idle page's frame interval for the graph, the bare /folder request for browse.
import { launchBrowser, serveDist, serverFetch, startSidecar } from '../tests/e2e/support.mjs';

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (x) => `${x.toFixed(2)} ms`;

function graphVault() {
  const notes = {};
  // 120 linked notes: a ring plus a chord every fifth note.
  for (let i = 0; i < 120; i++) {
    const links = [`[[N${(i + 1) % 120}]]`];
    if (i % 5 === 0) links.push(`[[N${(i + 37) % 120}]]`);
    notes[`Graph/N${i}.md`] = `# N${i}\n${links.join(' ')}\n`;
  }
  return notes;
}

function bigFolderVault() {
  const notes = { 'Welcome.md': '# Welcome\n' };
  for (let i = 0; i < 5000; i++) notes[`Big/note ${String(i).padStart(4, '0')}.md`] = `# ${i}\n`;
  return notes;
}

async function frameInterval(page) {
  return page.evaluate(
    () => new Promise((resolve) => {
      const times = [];
      const tick = (t) => {
        times.push(t);
        if (times.length < 31) requestAnimationFrame(tick);
        else resolve(times.slice(1).map((x, i) => x - times[i]));
      };
      requestAnimationFrame(tick);
    }),
  );
}

async function graphBench(site, server, browser) {
  const page = await browser.context.newPage();
  await page.goto(site.origin + '/');
  await page.locator('.browse .row, .browse .dim').first().waitFor();
  const idle = median(await frameInterval(page));
  await page.locator('nav button', { hasText: 'Graph' }).click();
  await page.waitForFunction(() => window.__osselGraph?.frameMs.length > 20, null, { timeout: 180000 });
  // Pointer over the canvas so labels, hover ray casts and occlusion all run.
  const box = await page.locator('.graph').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const start = await page.evaluate(() => window.__osselGraph.frameMs.length);
  await page.waitForFunction((n) => window.__osselGraph.frameMs.length > n + 60, start, { timeout: 300000 });
  const r = await page.evaluate((n) => ({
    nodes: window.__osselGraph.nodeCount,
    work: window.__osselGraph.workMs.slice(n),
    frame: window.__osselGraph.frameMs.slice(n),
    webgl: (() => {
      const gl = document.querySelector('.graph canvas').getContext('webgl2');
      const ext = gl?.getExtension('WEBGL_debug_renderer_info');
      return ext ? gl.getParameter(ext.UNMASKED_RENDERER_WEBGL) : 'unknown';
    })(),
  }), start);
  const interval = median(await frameInterval(page));
  console.log(`graph view, ${r.nodes} nodes, ${r.work.length} frames, renderer: ${r.webgl}`);
  console.log(`  per-frame work outside the renderer (simulation, curves, labels, ray casts): median ${ms(median(r.work))}, p95 ${ms([...r.work].sort((a, b) => a - b)[Math.floor(r.work.length * 0.95)])}`);
  console.log(`  whole frame (work + composer render): median ${ms(median(r.frame))}; frame interval ${ms(interval)}`);
  console.log(`  baseline: idle page frame interval ${ms(idle)}`);
  await page.close();
}

async function browseBench(site, server, browser) {
  const page = await browser.context.newPage();
  await page.goto(site.origin + '/');
  await page.locator('.browse .row', { hasText: 'Big' }).waitFor();
  const totals = [];
  const fetches = [];
  for (let round = 0; round < 5; round++) {
    fetches.push(await page.evaluate(async (url) => {
      const t = performance.now();
      await (await serverFetch(`${url}/folder?path=Big&mtime=1`)).json();
      return performance.now() - t;
    }, server.url));
    const t = await page.evaluate(() => new Promise((resolve) => {
      const row = [...document.querySelectorAll('.browse .row')].find((r) => r.querySelector('.name')?.textContent === 'Big');
      const t0 = performance.now();
      const seen = () => {
        // The first page of rows (the list is drawn a page at a time as it scrolls).
        if (document.querySelectorAll('.browse .row').length >= 150) {
          // The frame after the rows are in the document is the one that shows them.
          requestAnimationFrame(() => resolve(performance.now() - t0));
        } else requestAnimationFrame(seen);
      };
      row.click();
      requestAnimationFrame(seen);
    }));
    totals.push(t);
    await page.goto(site.origin + '/');
    await page.locator('.browse .row', { hasText: 'Big' }).waitFor();
  }
  const total = median(totals), fetchMs = median(fetches);
  console.log('browse of a folder with 5,000 notes (press to first page of rows painted), median of 5');
  console.log(`  total ${ms(total)}; rendering alone about ${ms(Math.max(0, total - fetchMs))}`);
  console.log(`  baseline: the same /folder request alone ${ms(fetchMs)}`);
  await page.close();
}

const site = await serveDist();
// "graph" or "browse" as the argument runs one of the two.
const only = process.argv[2];
const runs = [['graph', graphVault, graphBench], ['browse', bigFolderVault, browseBench]].filter(([n]) => !only || n === only);
for (const [, make, run] of runs) {
  const server = await startSidecar(make(), site.origin);
  const browser = await launchBrowser(server.url);
  try {
    await run(site, server, browser);
  } finally {
    await browser.close();
    await server.stop();
  }
}
await site.close();
