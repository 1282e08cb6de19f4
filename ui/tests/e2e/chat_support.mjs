// A fake OpenAI-compatible chat-completions service for the chat end-to-end tests: a real local HTTP
// server that streams text and tool-call fragments the way such services do.
import http from 'node:http';
import { serverFetch } from './support.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * `reply(body)` answers a list of steps for one request: { text } or { tool: {name, args} } or { wait: ms }.
 * Every request body is kept in `requests`; `firstChunkAt` is when the first text fragment went out.
 */
export async function startFakeModel(reply) {
  const state = { requests: [], firstChunkAt: [] };
  const server = http.createServer((req, res) => {
    let raw = '';
    req.on('data', (d) => (raw += d));
    req.on('end', async () => {
      if (req.method !== 'POST' || req.url !== '/chat/completions') {
        res.writeHead(404).end();
        return;
      }
      const body = JSON.parse(raw);
      state.requests.push(body);
      res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
      const send = (delta) => res.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta }] })}\n\n`);
      let sentText = false;
      let toolIndex = 0;
      for (const step of reply(body)) {
        if (step.wait) await sleep(step.wait);
        if (step.text !== undefined) {
          if (!sentText) state.firstChunkAt.push(Date.now());
          sentText = true;
          send({ content: step.text });
        }
        if (step.tool) {
          // id and name first, then the arguments in two pieces, as streaming services split them
          const index = toolIndex++;
          const args = JSON.stringify(step.tool.args);
          send({ tool_calls: [{ index, id: `call_${index}`, type: 'function', function: { name: step.tool.name, arguments: '' } }] });
          send({ tool_calls: [{ index, function: { arguments: args.slice(0, 5) } }] });
          send({ tool_calls: [{ index, function: { arguments: args.slice(5) } }] });
        }
      }
      res.end('data: [DONE]\n\n');
    });
  });
  return listenLocal(server, state);
}

/** Points the server at the fake service with a key, through the settings route. */
export async function useFakeModel(serverUrl, modelUrl) {
  await postSettings(serverUrl, { provider: 'api', api_base: modelUrl, api_key: 'test-key-not-secret' });
}

/** Local date as YYYY-MM-DD. */
export function today(d = new Date()) {
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

/**
 * A fake local model server (Ollama's chat and tags routes) with the models in `installed`.
 * `reply(body)` answers a list of steps: { text } or { hang: true } (send nothing more and keep the
 * connection open). A model that is not installed gets Ollama's own 404. `closed` counts chat
 * connections the client ended before the reply did.
 */
export async function startFakeOllama(installed, reply) {
  const state = { requests: [], closed: 0 };
  const server = http.createServer((req, res) => {
    let raw = '';
    req.on('data', (d) => (raw += d));
    req.on('end', async () => {
      if (req.method === 'GET' && req.url === '/api/tags') {
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ models: installed.map((name) => ({ name })) }));
        return;
      }
      if (req.method !== 'POST' || req.url !== '/api/chat') {
        res.writeHead(404).end();
        return;
      }
      const body = JSON.parse(raw);
      state.requests.push(body);
      if (!installed.includes(body.model)) {
        res.writeHead(404, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ error: `model "${body.model}" not found, try pulling it first` }));
        return;
      }
      res.writeHead(200, { 'content-type': 'application/x-ndjson' });
      let finished = false;
      res.on('close', () => {
        if (!finished) state.closed++;
      });
      for (const step of reply(body)) {
        if (step.hang) return;
        res.write(JSON.stringify({ model: body.model, message: { role: 'assistant', content: step.text }, done: false }) + '\n');
      }
      finished = true;
      res.end(JSON.stringify({ model: body.model, message: { role: 'assistant', content: '' }, done: true }) + '\n');
    });
  });
  return listenLocal(server, state);
}

/** Changes settings through the settings route. */
export async function postSettings(serverUrl, change) {
  const res = await serverFetch(`${serverUrl}/settings`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(change),
  });
  if (!res.ok) throw new Error(`POST /settings failed: ${res.status} ${await res.text()}`);
  return res.json();
}

/** Starts a fake service on a free loopback port; answers its address, its state and a closer. */
async function listenLocal(server, state) {
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    state,
    close: () => new Promise((r) => {
      server.closeAllConnections?.();
      server.close(r);
    }),
  };
}

/** Shows the chat panel of `page` (opened from the bottom bar when it is closed). */
export async function openChat(page) {
  if (!(await page.locator('.chat-log').count())) await page.locator('nav button', { hasText: 'Ossel' }).click();
  await page.locator('.chat-log').waitFor();
}

/** Types `text` into the chat entry of `page` and sends it. */
export async function send(page, text) {
  const box = page.locator('.entry textarea');
  await box.fill(text);
  await box.press('Enter');
}
