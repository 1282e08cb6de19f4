// Settings against the real server: a change applies at once and reaches state.json in one request;
// the Assistant section switches the chat to a local model server (a fake speaking Ollama's protocol).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { eventually, openApp } from './support.mjs';

let app, site, server, browser, page, ollama;
const chats = [];

/** A local model server: /api/tags lists two models, /api/chat streams NDJSON lines. */
async function fakeOllama() {
  const srv = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      if (req.method === 'GET' && req.url === '/api/tags') {
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ models: [{ name: 'otter:7b' }, { name: 'heron:3b' }] }));
      } else if (req.method === 'POST' && req.url === '/api/chat') {
        chats.push(JSON.parse(body));
        res.writeHead(200, { 'content-type': 'application/x-ndjson' });
        res.write(JSON.stringify({ model: 'heron:3b', message: { role: 'assistant', content: 'Otters hold ' } }) + '\n');
        res.write(JSON.stringify({ model: 'heron:3b', message: { role: 'assistant', content: 'hands.' } }) + '\n');
        res.end(JSON.stringify({ model: 'heron:3b', message: { role: 'assistant', content: '' }, done: true }) + '\n');
      } else {
        res.writeHead(404).end();
      }
    });
  });
  await new Promise((r) => srv.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${srv.address().port}`, close: () => new Promise((r) => srv.close(r)) };
}

function stateJson() {
  const found = [];
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.name === 'state.json') found.push(p);
    }
  };
  walk(server.root);
  return found.length ? JSON.parse(fs.readFileSync(found[0], 'utf8')) : {};
}

before(async () => {
  ollama = await fakeOllama();
  app = await openApp({ 'Welcome.md': '# Welcome\n' });
  ({ site, server, browser, page } = app);
});
after(async () => {
  await app?.close();
  await ollama?.close();
});

function settingsPosts() {
  const bodies = [];
  page.on('request', (r) => {
    if (r.method() === 'POST' && new URL(r.url()).pathname === '/settings') bodies.push(JSON.parse(r.postData() ?? '{}'));
  });
  return bodies;
}

describe('settings view', () => {
  it('applies theme and font at once and saves both in one request', async () => {
    const posts = settingsPosts();
    await page.locator('button[aria-label="settings"]').click();
    await page.locator('#theme').waitFor();
    await page.locator('#theme').selectOption('light');
    // Applied before the server is asked.
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('theme-light')), true);
    assert.equal(posts.length, 0);
    await page.locator('#font').selectOption('Georgia');
    await eventually(() => stateJson().theme === 'light' && stateJson().font_family === 'Georgia', 5000, 'state.json');
    assert.deepEqual(posts, [{ theme: 'light', font_family: 'Georgia' }]);
    assert.match(await page.evaluate(() => document.documentElement.style.getPropertyValue('--font-family')), /Georgia/);
  });

  it('the local provider and model chosen here answer the next chat message', async () => {
    const posts = settingsPosts();
    await page.locator('#provider').selectOption('local');
    await page.locator('#ollama-url').fill(ollama.url);
    await eventually(() => stateJson().ollama_url === ollama.url, 5000, 'address saved');
    await page.locator('button', { hasText: 'test connection' }).click();
    await page.locator('.models button', { hasText: 'heron:3b' }).click();
    await eventually(() => stateJson().local_model === 'heron:3b' && stateJson().provider === 'local', 5000, 'model saved');
    assert.ok(posts.every((b) => !('api_key' in b)));

    await page.locator('.entry textarea').fill('tell me one thing about otters');
    await page.keyboard.press('Enter');
    await eventually(() => chats.length > 0, 15000, 'chat reached the local server');
    assert.equal(chats[0].model, 'heron:3b');
    assert.equal(chats[0].stream, true);
    assert.ok(JSON.stringify(chats[0].messages).includes('tell me one thing about otters'));
    await page.getByText('Otters hold hands.').first().waitFor({ timeout: 10000 });
  });
});
