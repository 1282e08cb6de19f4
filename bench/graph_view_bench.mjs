// The graph view in Chromium on make-vault vaults: GET /graph from the page beside GET /health (the
// same request path with no work behind it), the press on Graph until the first frame is drawn, and
// the press on another view until the graph's canvas is gone. Presses are real pointer input, timed
// from the event's own time stamp, so a frame still running when the press comes counts too.
// The machine's load is printed beside each vault's figures.
//   cd ui && npm run build && OSSEL_SIDECAR=<server binary> node ../bench/graph_view_bench.mjs [vault…] [--rounds N]
// Vaults default to bench/vaults/v4000 and bench/vaults/v50000
// (make them with /work/shared/tools/make-vault --notes 4000 --out bench/vaults/v4000).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, serveDist, SIDECAR_TOKEN, startSidecar } from '../ui/tests/e2e/support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const roundsAt = args.indexOf('--rounds');
const rounds = roundsAt >= 0 ? Number(args.splice(roundsAt, 2)[1]) : 5;
const vaults = args.length ? args : [path.join(here, 'vaults/v4000'), path.join(here, 'vaults/v50000')];

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const load = () => os.loadavg().map((x) => x.toFixed(2)).join(' ');
const ms = (x) => `${x.toFixed(1).padStart(8)} ms`;

/** Clicks the navigation button `label` with the mouse; answers the click's time stamp in page time. */
async function press(page, label) {
  const stamp = page.evaluate(() => new Promise((resolve) => {
    window.addEventListener('click', (e) => resolve(e.timeStamp), { capture: true, once: true });
  }));
  await page.locator('nav button', { hasText: label }).click();
  return stamp;
}

async function measure(site, vault) {
  const server = await startSidecar({}, site.origin);
  execFileSync('cp', ['-a', `${path.resolve(vault)}/.`, server.vault]);
  const browser = await launchBrowser(server.url);
  try {
    const page = await browser.context.newPage();
    await page.goto(site.origin + '/');
    await page.locator('nav button', { hasText: 'Graph' }).waitFor();
    const loadBefore = load();
    const requests = await page.evaluate(async ({ url, token, rounds }) => {
      const auth = { authorization: `Bearer ${token}` };
      const timed = async (route) => {
        const out = [];
        for (let i = -1; i < rounds; i++) {
          const t = performance.now();
          const res = await fetch(url + route, { headers: auth, cache: 'no-store' });
          if (!res.ok) throw new Error(`${route}: ${res.status}`);
          await res.json();
          if (i >= 0) out.push(performance.now() - t); // the first opens the connection and warms the disk cache
        }
        return out;
      };
      return { health: await timed('/health'), graph: await timed('/graph') };
    }, { url: server.url, token: SIDECAR_TOKEN, rounds });

    const first = [], leaveBusy = [], leaveRest = [], dispose = [];
    for (let i = 0; i < rounds; i++) {
      for (const atRest of [false, true]) {
        const pressed = await press(page, 'Graph');
        await page.waitForFunction(() => window.__osselGraph?.firstFrameAt > 0, null, { timeout: 120000 });
        if (!atRest) first.push(await page.evaluate((t) => window.__osselGraph.firstFrameAt - t, pressed));
        // Busy: while the loop still runs; at rest: once it sleeps.
        if (atRest) await page.waitForFunction(() => window.__osselGraph.asleep, null, { timeout: 180000, polling: 100 });
        else await page.waitForFunction(() => window.__osselGraph.frames >= 2 && !window.__osselGraph.asleep, null, { timeout: 120000 });
        // The canvas leaves the page as the last step of releasing the scene.
        const gone = page.evaluate(() => new Promise((resolve) => {
          const scene = window.__osselGraph;
          const seen = () => !document.querySelector('.graph canvas');
          const watch = new MutationObserver(() => {
            if (seen()) {
              watch.disconnect();
              resolve({ at: performance.now(), dispose: scene.disposeMs });
            }
          });
          watch.observe(document.body, { childList: true, subtree: true });
        }));
        const left = await press(page, 'Calendar');
        const end = await gone;
        (atRest ? leaveRest : leaveBusy).push(end.at - left);
        dispose.push(end.dispose ?? NaN);
        await page.waitForFunction(() => !window.__osselGraph && !document.querySelector('.graph'));
      }
    }
    const nodes = await page.evaluate(async ({ url, token }) => {
      const res = await fetch(url + '/graph', { headers: { authorization: `Bearer ${token}` } });
      const g = await res.json();
      return `${g.nodes.length} of ${g.total_nodes} nodes, ${g.edges.length} edges`;
    }, { url: server.url, token: SIDECAR_TOKEN });
    const notes = execFileSync('sh', ['-c', 'find "$0" -name "*.md" -not -path "*/.*" | wc -l', server.vault], { encoding: 'utf8' }).trim();
    console.log(`${path.basename(vault)}: ${notes} notes; graph ${nodes}; median of ${rounds}; load before ${loadBefore}, after ${load()}`);
    console.log(`  baseline GET /health from the page   ${ms(median(requests.health))}`);
    console.log(`  GET /graph from the page             ${ms(median(requests.graph))}`);
    console.log(`  press on Graph to first frame        ${ms(median(first))}   (worst ${ms(Math.max(...first))})`);
    console.log(`  leave while laying out: canvas gone  ${ms(median(leaveBusy))}   (worst ${ms(Math.max(...leaveBusy))})`);
    console.log(`  leave at rest: canvas gone           ${ms(median(leaveRest))}   (worst ${ms(Math.max(...leaveRest))})`);
    console.log(`  of which the scene's own release     ${ms(median(dispose))}   (worst ${ms(Math.max(...dispose))})`);
  } finally {
    await browser.close();
    await server.stop();
  }
}

const site = await serveDist();
try {
  console.log(`server ${process.env.OSSEL_SIDECAR ?? 'default'}; ${os.cpus().length} cores`);
  for (const v of vaults) {
    if (!fs.existsSync(v)) {
      console.log(`${v}: missing (make-vault --notes N --out ${v})`);
      continue;
    }
    await measure(site, v);
  }
} finally {
  await site.close();
}
