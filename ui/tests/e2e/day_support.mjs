// A server that can be stopped and started again on the same port and app root, so the page's
// cached address stays valid and reminders survive the restart.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { sidecarBinary } from './support.mjs';

export async function startRestartableSidecar(notes, allowedOrigin) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'ossel-e2e-day-'));
  const appDir = path.join(root, 'app');
  fs.mkdirSync(appDir, { recursive: true });
  const exe = path.join(appDir, 'ossel-sidecar');
  fs.copyFileSync(sidecarBinary(), exe);
  fs.chmodSync(exe, 0o755);
  const vault = path.join(appDir, 'rivizoz');
  for (const [rel, text] of Object.entries(notes)) {
    fs.mkdirSync(path.dirname(path.join(vault, rel)), { recursive: true });
    fs.writeFileSync(path.join(vault, rel), text);
  }
  fs.mkdirSync(vault, { recursive: true });
  const env = {
    ...process.env,
    HOME: path.join(root, 'home'),
    XDG_DATA_HOME: path.join(root, 'xdg-data'),
    XDG_CONFIG_HOME: path.join(root, 'xdg-config'),
    XDG_CACHE_HOME: path.join(root, 'xdg-cache'),
    RIVIZOZ_BASE_OVERRIDE: 'http://127.0.0.1:9',
    OSSEL_ALLOWED_ORIGINS: allowedOrigin,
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
    read: (rel) => fs.readFileSync(path.join(vault, rel), 'utf8'),
    exists: (rel) => fs.existsSync(path.join(vault, rel)),
    /** Kills the server; `restart` starts it again on the same port. */
    kill,
    restart: start,
    stop: async () => {
      await kill();
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}
