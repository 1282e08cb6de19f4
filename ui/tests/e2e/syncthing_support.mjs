// Two Syncthing devices on loopback sharing one folder each: discovery, relays, NAT traversal,
// usage reporting and upgrades off, paired through their REST interfaces.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { eventually } from './support.mjs';

const FOLDER_ID = 'ossel-vault';
const API_KEY = 'ossel-sync-test-key';

/** A free loopback port. */
async function freePort() {
  const srv = net.createServer();
  await new Promise((r) => srv.listen(0, '127.0.0.1', r));
  const { port } = srv.address();
  await new Promise((r) => srv.close(r));
  return port;
}

/** Sets one element's text in a config file, wherever it appears. */
function setAll(xml, tag, value) {
  const re = new RegExp(`<${tag}>[^<]*</${tag}>`, 'g');
  if (!re.test(xml)) throw new Error(`syncthing config has no <${tag}>`);
  return xml.replace(re, `<${tag}>${value}</${tag}>`);
}

/** Makes a device's home with a config that talks only to 127.0.0.1; answers its ports. */
async function makeHome(home) {
  fs.mkdirSync(home, { recursive: true });
  const gen = spawnSync('syncthing', ['generate', `--home=${home}`, '--no-default-folder', '--skip-port-probing'], { encoding: 'utf8' });
  if (gen.status !== 0) throw new Error(`syncthing generate failed: ${gen.stderr}`);
  const gui = await freePort();
  const listen = await freePort();
  const file = path.join(home, 'config.xml');
  let xml = fs.readFileSync(file, 'utf8');
  xml = xml.replace(/(<gui\b[^>]*>[\s\S]*?<address>)[^<]*(<\/address>)/, `$1127.0.0.1:${gui}$2`);
  xml = xml.includes('<apikey>') ? setAll(xml, 'apikey', API_KEY) : xml.replace(/(<gui\b[^>]*>)/, `$1<apikey>${API_KEY}</apikey>`);
  xml = setAll(xml, 'listenAddress', `tcp://127.0.0.1:${listen}`);
  for (const tag of ['globalAnnounceEnabled', 'localAnnounceEnabled', 'relaysEnabled', 'natEnabled', 'crashReportingEnabled', 'startBrowser', 'announceLANAddresses']) {
    xml = setAll(xml, tag, 'false');
  }
  xml = setAll(xml, 'urAccepted', '-1');
  xml = setAll(xml, 'autoUpgradeIntervalH', '0');
  // A resumed device dials the other at once rather than after the usual minute.
  xml = setAll(xml, 'reconnectionIntervalS', '1');
  fs.writeFileSync(file, xml);
  return { gui, listen };
}

/** One running device: its REST calls and its process. */
async function startDevice(home) {
  const { gui, listen } = await makeHome(home);
  const env = { ...process.env, HOME: home, STNODEFAULTFOLDER: '1', STNOUPGRADE: '1' };
  const child = spawn('syncthing', ['serve', `--home=${home}`, '--no-browser', '--no-restart', '--no-upgrade', '--no-default-folder'], {
    env,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const base = `http://127.0.0.1:${gui}`;
  async function rest(method, route, body) {
    const res = await fetch(base + route, {
      method,
      headers: { 'X-API-Key': API_KEY, ...(body ? { 'content-type': 'application/json' } : {}) },
      body: body ? JSON.stringify(body) : undefined,
    });
    if (!res.ok) throw new Error(`syncthing ${method} ${route}: ${res.status} ${await res.text()}`);
    const text = await res.text();
    return text ? JSON.parse(text) : null;
  }
  await eventually(async () => (await rest('GET', '/rest/system/ping')).ping === 'pong', 30000, `syncthing on ${base} (${stderr.slice(-300)})`);
  const { myID } = await rest('GET', '/rest/system/status');
  return {
    id: myID,
    listen,
    rest,
    stop: async () => {
      if (child.exitCode === null) {
        child.kill('SIGKILL');
        await new Promise((r) => child.once('exit', r));
      }
    },
  };
}

/**
 * Starts two devices, A sharing `dirA` and B sharing `dirB` as one folder, and waits until they
 * are connected and in step.
 */
export async function startSyncPair(dirA, dirB) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'ossel-syncthing-'));
  // Both start at once; a device that did start is stopped again when the other fails.
  const started = await Promise.allSettled([startDevice(path.join(root, 'a')), startDevice(path.join(root, 'b'))]);
  const failed = started.find((r) => r.status === 'rejected');
  if (failed) {
    for (const r of started) if (r.status === 'fulfilled') await r.value.stop();
    fs.rmSync(root, { recursive: true, force: true });
    throw failed.reason;
  }
  const [a, b] = started.map((r) => r.value);
  const pair = [[a, b, dirA], [b, a, dirB]];
  for (const [me, other, dir] of pair) {
    await me.rest('POST', '/rest/config/devices', { deviceID: other.id, name: other === a ? 'a' : 'b', addresses: [`tcp://127.0.0.1:${other.listen}`] });
  }
  for (const [me, other, dir] of pair) {
    fs.mkdirSync(path.join(dir, '.stfolder'), { recursive: true });
    await me.rest('POST', '/rest/config/folders', {
      id: FOLDER_ID, label: 'vault', path: dir, type: 'sendreceive', rescanIntervalS: 10, fsWatcherEnabled: true, fsWatcherDelayS: 1,
      devices: [{ deviceID: me.id }, { deviceID: other.id }],
    });
  }
  const sync = {
    a, b,
    /** Rescans both folders, then waits until each device has everything the other has. */
    async settle(ms = 30000) {
      await eventually(async () => {
        for (const [me, other] of pair) {
          const c = await me.rest('GET', '/rest/system/connections');
          if (!c.connections?.[other.id]?.connected) return false;
        }
        return true;
      }, ms, 'the two devices to connect');
      await a.rest('POST', `/rest/db/scan?folder=${FOLDER_ID}`);
      await b.rest('POST', `/rest/db/scan?folder=${FOLDER_ID}`);
      await eventually(async () => {
        for (const [me, other] of pair) {
          const c = await me.rest('GET', `/rest/db/completion?folder=${FOLDER_ID}&device=${other.id}`);
          if (c.completion !== 100 || c.needItems > 0 || c.needDeletes > 0) return false;
        }
        return true;
      }, ms, 'both devices to be in step');
    },
    /** Holds `dev` back from the other device, so both can change the same file meanwhile. */
    pause: (dev) => dev.rest('POST', '/rest/system/pause'),
    resume: (dev) => dev.rest('POST', '/rest/system/resume'),
    /** Makes `dev` see the changes in its folder now rather than after its watcher's delay. */
    scan: (dev) => dev.rest('POST', `/rest/db/scan?folder=${FOLDER_ID}`),
    stop: async () => {
      await a.stop();
      await b.stop();
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
  return sync;
}
