// Interface benchmarks: bundle size with the graph chunk split out, start to first view, and typing
// latency on a 200 kB note. Each figure is printed next to a baseline measured in the same run.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { launchBrowser, serveDist, startSidecar, uiDir } from '../tests/e2e/support.mjs';

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const kb = (n) => `${(n / 1024).toFixed(1)} kB`;

function bundleSizes() {
  const assets = path.join(uiDir, 'dist', 'assets');
  const html = fs.readFileSync(path.join(uiDir, 'dist', 'index.html'), 'utf8');
  const entry = /src="\/assets\/([^"]+\.js)"/.exec(html)[1];
  let total = 0;
  const rows = [];
  for (const f of fs.readdirSync(assets).filter((f) => f.endsWith('.js'))) {
    const buf = fs.readFileSync(path.join(assets, f));
    total += buf.length;
    rows.push({ f, raw: buf.length, gz: zlib.gzipSync(buf).length });
  }
  console.log('bundle (JavaScript)');
  for (const r of rows) console.log(`  ${r.f.padEnd(32)} ${kb(r.raw).padStart(10)}  gzip ${kb(r.gz).padStart(9)}${r.f === entry ? '  <- first chunk' : ''}`);
  const first = rows.find((r) => r.f === entry);
  const graph = rows.find((r) => r.f.startsWith('GraphView'));
  console.log(`  baseline: all JavaScript ${kb(total)}; first chunk ${kb(first.raw)} (${((100 * first.raw) / total).toFixed(1)}%), graph chunk ${graph ? kb(graph.raw) : 'MISSING'} loaded on demand`);
}

function bigNote() {
  const lines = ['created : 05/24/2026 4:16pm', 'tags : #bench', '', '# Big note'];
  let i = 0;
  while (lines.join('\n').length < 200 * 1024) {
    i++;
    lines.push(
      `## Section ${i}`,
      `Some **bold** and *italic* text with a link https://example.com/page/${i} and [[Other ${i}]].`,
      `- [ ] task number ${i}`,
      `- [x] done task ${i}`,
      `> a quoted line ${i} with \`code\``,
      '',
    );
  }
  return lines.join('\n') + '\n';
}

async function startToFirstView(site, server, browser) {
  const page = await browser.context.newPage();
  // Stamp the moment the first folder row exists, without waiting for a poll.
  await page.addInitScript(() => {
    new MutationObserver((_, obs) => {
      if (document.querySelector('.browse .row')) {
        window.__firstView = performance.now();
        obs.disconnect();
      }
    }).observe(document, { childList: true, subtree: true });
  });
  const baseline = [];
  const figure = [];
  const afterServer = [];
  for (let i = 0; i < 7; i++) {
    await page.goto(`${site.origin}/bench-blank.html`);
    baseline.push(await page.evaluate(() => performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd));
    await page.goto(`${site.origin}/`);
    await page.waitForFunction(() => window.__firstView !== undefined);
    const r = await page.evaluate(() => ({
      first: window.__firstView,
      folder: performance.getEntriesByType('resource').find((e) => e.name.includes('/folder'))?.responseEnd ?? NaN,
    }));
    figure.push(r.first);
    afterServer.push(r.first - r.folder);
  }
  await page.close();
  console.log('start to first view rendered (browse list), median of 7, server already running');
  console.log(`  from navigation: ${median(figure).toFixed(1)} ms (of which after the folder reply: ${median(afterServer).toFixed(1)} ms)`);
  console.log(`  baseline: blank page from the same static server, DOMContentLoaded ${median(baseline).toFixed(1)} ms`);
}

async function typingLatency(site, server, browser) {
  const page = await browser.context.newPage();
  await page.goto(`${site.origin}/`);
  await page.locator('.browse .row', { hasText: 'Big' }).click();
  await page.locator('.note-view .cm-content').waitFor();
  // Per key: handling (keydown until the key's events and the editor update are done) and
  // frame (keydown until the frame after the change has been drawn).
  await page.evaluate(() => {
    window.__lat = { handle: [], frame: [] };
    document.addEventListener('keydown', () => {
      const t0 = performance.now();
      setTimeout(() => window.__lat.handle.push(performance.now() - t0), 0);
      requestAnimationFrame(() => setTimeout(() => window.__lat.frame.push(performance.now() - t0), 0));
    }, true);
  });
  const measure = async (selector) => {
    await page.locator(selector).click();
    await page.keyboard.press('Control+End');
    await page.waitForTimeout(200);
    await page.evaluate(() => (window.__lat = { handle: [], frame: [] }));
    for (let i = 0; i < 60; i++) {
      await page.keyboard.press(i % 10 === 9 ? 'Space' : 'a');
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    }
    const lat = await page.evaluate(() => window.__lat);
    return { handle: lat.handle.slice(10), frame: lat.frame.slice(10) };
  };
  const editor = await measure('.note-view .cm-content');
  await page.evaluate(() => {
    const t = document.createElement('textarea');
    t.id = 'bench-baseline';
    t.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:100px;z-index:99';
    document.body.append(t);
  });
  const plain = await measure('#bench-baseline');
  await page.close();
  console.log('typing latency on a 200 kB note, median of 50 keys');
  console.log(`  note editor: handling ${median(editor.handle).toFixed(2)} ms, to next frame ${median(editor.frame).toFixed(2)} ms`);
  console.log(`  baseline (empty plain textarea, same page): handling ${median(plain.handle).toFixed(2)} ms, to next frame ${median(plain.frame).toFixed(2)} ms`);
}

const site = await serveDist();
fs.writeFileSync(path.join(uiDir, 'dist', 'bench-blank.html'), '<!doctype html><title>blank</title>');
const server = await startSidecar({ 'Big.md': bigNote(), 'Welcome.md': '# Welcome\n' }, site.origin);
const browser = await launchBrowser(server.url);
try {
  bundleSizes();
  await startToFirstView(site, server, browser);
  await typingLatency(site, server, browser);
} finally {
  await browser.close();
  await server.stop();
  await site.close();
  fs.rmSync(path.join(uiDir, 'dist', 'bench-blank.html'), { force: true });
}
