// End-to-end support: the real ossel-sidecar on a temporary vault, the built interface on a small
// static server, and Debian's Chromium driven by playwright-core with the desktop bridge injected.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const uiDir = path.resolve(here, '../..');
const distDir = path.join(uiDir, 'dist');

/** The server binary: OSSEL_SIDECAR, else the test build next to the interface. */
export function sidecarBinary() {
  const p = process.env.OSSEL_SIDECAR
    ? path.resolve(uiDir, process.env.OSSEL_SIDECAR)
    : path.resolve(uiDir, '../build-test/server/ossel-sidecar');
  if (!fs.existsSync(p)) throw new Error(`ossel-sidecar not found at ${p} (build it, or set OSSEL_SIDECAR)`);
  return p;
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.svg': 'image/svg+xml' };

/** Serves ui/dist the way the shell does: unknown extension-less paths get index.html. */
export async function serveDist() {
  if (!fs.existsSync(path.join(distDir, 'index.html'))) throw new Error('ui/dist is missing: run npm run build');
  const server = http.createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://x');
    let file = path.normalize(path.join(distDir, decodeURIComponent(url.pathname)));
    if (!file.startsWith(distDir)) {
      res.writeHead(403).end();
      return;
    }
    if (!fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      if (path.extname(file)) {
        res.writeHead(404).end();
        return;
      }
      file = path.join(distDir, 'index.html');
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, close: () => new Promise((r) => server.close(r)) };
}

/** The access token every test server gets (OSSEL_TOKEN) and the test bridge hands the page. */
export const SIDECAR_TOKEN = randomBytes(32).toString('hex');

/** fetch() to a test server, with the access token. */
export function serverFetch(url, init = {}) {
  return fetch(url, { ...init, headers: { ...init.headers, authorization: `Bearer ${SIDECAR_TOKEN}` } });
}

/**
 * A wall clock for the server that the test moves (libfaketime reads the offset from a file at every
 * clock call); it starts at the real time and runs on in real time from wherever it is set.
 */
export class ServerClock {
  constructor(dir) {
    this.file = path.join(dir, 'clock');
    this.offsetMs = 0;
    this.#write();
  }
  /** The server's present moment, in milliseconds since the epoch. */
  now() {
    return Date.now() + this.offsetMs;
  }
  /** Moves the server's clock to `ms` (milliseconds since the epoch). */
  set(ms) {
    this.offsetMs = ms - Date.now();
    this.#write();
  }
  /** The environment that puts a server on this clock. */
  env() {
    return {
      LD_PRELOAD: '/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1',
      FAKETIME_TIMESTAMP_FILE: this.file,
      FAKETIME_NO_CACHE: '1',
      FAKETIME_DONT_FAKE_MONOTONIC: '1',
      // A sanitizer build wants its runtime first; the preloaded clock is harmless to it.
      ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'verify_asan_link_order=0'].filter(Boolean).join(':'),
    };
  }
  // Replaced in one step: the server must never read a half-written file.
  #write() {
    fs.writeFileSync(this.file + '.tmp', `${this.offsetMs >= 0 ? '+' : ''}${(this.offsetMs / 1000).toFixed(3)}\n`);
    fs.renameSync(this.file + '.tmp', this.file);
  }
}

/**
 * Starts the real server in development mode on a fresh app root whose vault holds `notes`.
 * `kill` stops it and `restart` starts it again on the same port and app root, so a page's cached
 * address stays valid and reminders survive the restart. With `withClock` the server runs on a
 * ServerClock, found as `clock` on the result.
 */
export async function startSidecar(notes, allowedOrigin, { withClock = false } = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'ossel-e2e-'));
  const appDir = path.join(root, 'app');
  fs.mkdirSync(appDir, { recursive: true });
  const exe = path.join(appDir, 'ossel-sidecar');
  try {
    fs.linkSync(sidecarBinary(), exe);
  } catch {
    fs.copyFileSync(sidecarBinary(), exe);
    fs.chmodSync(exe, 0o755);
  }
  const vault = path.join(appDir, 'rivizoz');
  for (const [rel, text] of Object.entries(notes)) {
    fs.mkdirSync(path.dirname(path.join(vault, rel)), { recursive: true });
    fs.writeFileSync(path.join(vault, rel), text);
  }
  fs.mkdirSync(vault, { recursive: true });
  const clock = withClock ? new ServerClock(root) : null;
  const env = {
    ...process.env,
    HOME: path.join(root, 'home'),
    XDG_DATA_HOME: path.join(root, 'xdg-data'),
    XDG_CONFIG_HOME: path.join(root, 'xdg-config'),
    XDG_CACHE_HOME: path.join(root, 'xdg-cache'),
    RIVIZOZ_BASE_OVERRIDE: 'http://127.0.0.1:9',
    OSSEL_ALLOWED_ORIGINS: allowedOrigin,
    OSSEL_TOKEN: SIDECAR_TOKEN,
    ...clock?.env(),
  };
  fs.mkdirSync(env.HOME, { recursive: true });

  let child = null;
  let port = 0;
  async function start() {
    const c = spawn(exe, ['--port', String(port)], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    child = c;
    let stderr = '';
    c.stderr.on('data', (d) => (stderr += d));
    port = await new Promise((resolve, reject) => {
      let out = '';
      const timer = setTimeout(() => reject(new Error(`ossel-sidecar did not start: ${stderr}`)), 20000);
      c.stdout.on('data', (d) => {
        out += d;
        const m = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(out);
        if (m) {
          clearTimeout(timer);
          resolve(Number(m[1]));
        }
      });
      c.on('exit', (code) => reject(new Error(`ossel-sidecar exited with ${code}: ${stderr}`)));
    });
  }
  async function kill() {
    if (child && child.exitCode === null) {
      const c = child;
      c.kill('SIGKILL');
      await new Promise((r) => c.once('exit', r));
    }
  }
  await start();
  return {
    get url() {
      return `http://127.0.0.1:${port}`;
    },
    vault,
    root,
    clock,
    read: (rel) => fs.readFileSync(path.join(vault, rel), 'utf8'),
    write: (rel, text) => fs.writeFileSync(path.join(vault, rel), text),
    exists: (rel) => fs.existsSync(path.join(vault, rel)),
    kill,
    restart: start,
    stop: async () => {
      await kill();
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

/** Debian's Chromium with the flags known to work headless here. */
export async function launchBrowser(sidecarUrl) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'ossel-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 450, height: 780 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  // The desktop bridge, as the shell provides it: the server address and token, and a record of other requests.
  await context.addInitScript(({ url, token }) => {
    window.__bridgeCalls = [];
    window.webkit = {
      messageHandlers: {
        bridge: {
          postMessage: async ({ cmd, args }) => {
            window.__bridgeCalls.push({ cmd, args });
            if (cmd === 'get_sidecar_url') return url;
            if (cmd === 'get_sidecar_token') return token;
            if (cmd === 'set_window_size') throw new Error('refused');
            return null;
          },
        },
      },
    };
    localStorage.setItem('ossel-onboarded', '1');
    localStorage.setItem('ossel-welcome-opened', '1');
  }, { url: sidecarUrl, token: SIDECAR_TOKEN });
  return {
    context,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Polls `fn` until it returns a truthy value or `ms` pass; the last value is in the error. */
export async function eventually(fn, ms = 6000, what = 'condition') {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}; last: ${String(last)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Fails with a clear message when the built server does not serve a route yet. */
export async function requireRoute(base, method, route) {
  // An explicit empty body: without a length the server refuses a POST before routing it.
  const res = await serverFetch(base + route, { method, body: method === 'GET' ? undefined : '' });
  const body = await res.json().catch(() => null);
  if (res.status === 404 && body?.detail === 'Not Found') {
    throw new Error(`the built ossel-sidecar does not serve ${method} ${route.split('?')[0]} yet`);
  }
}

/** The app as the tests see it: the server on `notes`, the built interface, and one open page. */
export async function openApp(notes) {
  const site = await serveDist();
  const server = await startSidecar(notes, site.origin);
  const browser = await launchBrowser(server.url);
  const open = async () => {
    const p = await browser.context.newPage();
    p.on('pageerror', (e) => console.error('[page error]', e));
    await p.goto(site.origin + '/');
    return p;
  };
  const app = {
    site, server, browser, page: await open(),
    /** Closes the page and opens the app afresh in a new one (a test that needs a clean page). */
    newPage: async () => {
      await app.page.close();
      app.page = await open();
      return app.page;
    },
    close: async () => {
      await browser.close();
      await server.stop();
      await site.close();
    },
  };
  return app;
}
