// The interface's own calls timed from a page in Chromium, as the page makes them (Authorization
// header, one reused connection after the first): the median of GET /health, opening a 200 kB
// note and saving it, beside the same call to a bare local server (what the browser itself adds).
// The machine's load is printed beside the figures.
//   cd ui && OSSEL_SIDECAR=<server binary> node ../bench/page_bench.mjs [rounds]
import http from 'node:http';
import os from 'node:os';
import { launchBrowser, SIDECAR_TOKEN, startSidecar } from '../ui/tests/e2e/support.mjs';

const rounds = Number(process.argv[2] ?? 41);
let text = '';
while (text.length < 200_000) text += '- [ ] a line of a long note, "quoted", written again and again\n';
text = text.slice(0, 200_000);

const page = http.createServer((_, res) => res.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><title>bench</title>'));
await new Promise((r) => page.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${page.address().port}`;
// The floor: a bare local server answering the same kind of call (another origin, the same
// header, its preflight answered), so what the browser itself adds per call is seen.
const bare = http.createServer((req, res) => {
  const cors = { 'access-control-allow-origin': origin, 'access-control-allow-headers': 'authorization', 'access-control-max-age': '600' };
  if (req.method === 'OPTIONS') return res.writeHead(200, cors).end();
  res.writeHead(200, { ...cors, 'content-type': 'application/json' }).end('{"ok":true}');
});
await new Promise((r) => bare.listen(0, '127.0.0.1', r));
const bareUrl = `http://127.0.0.1:${bare.address().port}`;
const sidecar = await startSidecar({ 'bench.md': text }, origin);
const browser = await launchBrowser(sidecar.url);
try {
  const tab = await browser.context.newPage();
  await tab.goto(origin + '/');
  const figures = await tab.evaluate(async ({ url, bareUrl, token, rounds, text }) => {
    const auth = { authorization: `Bearer ${token}` };
    const median = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
    const timed = async (fn) => {
      const out = [];
      await fn(-1); // opens the connection and answers the preflight
      for (let i = 0; i < rounds; i++) {
        const t = performance.now();
        await fn(i);
        out.push(performance.now() - t);
      }
      return median(out);
    };
    const must = async (res) => {
      if (!res.ok) throw new Error(`${res.url}: ${res.status}`);
      return res.json();
    };
    return {
      bare: await timed(() => fetch(`${bareUrl}/health`, { headers: auth }).then(must)),
      health: await timed(() => fetch(`${url}/health`, { headers: auth }).then(must)),
      open: await timed(() => fetch(`${url}/note?path=bench.md`, { headers: auth, cache: 'no-store' }).then(must)),
      save: await timed((i) =>
        fetch(`${url}/note/save`, {
          method: 'POST',
          headers: { ...auth, 'content-type': 'application/json' },
          body: JSON.stringify({ path: 'bench.md', content: text.slice(0, -8) + String(i).padStart(8, '0') }),
        }).then(must)),
    };
  }, { url: sidecar.url, bareUrl, token: SIDECAR_TOKEN, rounds, text });
  const load = os.loadavg().slice(0, 2).map((x) => x.toFixed(2)).join(' ');
  console.log(`from the page, median of ${rounds} (server ${process.env.OSSEL_SIDECAR ?? 'default'})`);
  const rows = {
    'a bare local server': figures.bare,
    'GET /health': figures.health,
    'open a 200 kB note': figures.open,
    'save a 200 kB note': figures.save,
  };
  for (const [what, ms] of Object.entries(rows))
    console.log(`${what.padEnd(22)} ${ms.toFixed(2).padStart(8)} ms   load ${load}`);
} finally {
  await browser.close();
  await sidecar.stop();
  page.close();
  bare.close();
}
