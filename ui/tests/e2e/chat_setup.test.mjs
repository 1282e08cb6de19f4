// The assistant on a fresh install: the setup card picks a local model, replies render as markup,
// Stop ends a hanging reply at once, and a missing model shows the model server's own words.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { eventually, launchBrowser, requireRoute, serveDist, serverFetch, startSidecar } from './support.mjs';
import { openChat, postSettings, send, startFakeOllama } from './chat_support.mjs';

const MARKDOWN_REPLY = [
  '## Plan\n\nSome **bold** and `code`, see [the docs](https://example.com/docs).\n\n',
  '- one\n- two\n\n',
  '```js\nrun();\n```\n\n',
  '<script>window.__pwned = 1</script> <img src=x onerror="window.__pwned = 2">',
];

function script(body) {
  const said = body.messages.at(-1).content;
  if (said.includes('hang')) return [{ text: 'Let me think' }, { hang: true }];
  return MARKDOWN_REPLY.map((text) => ({ text }));
}

let site, server, ollama, browser, page;

before(async () => {
  site = await serveDist();
  ollama = await startFakeOllama(['tiny:1b'], script);
  // A fresh install: the hosted service is the provider and cannot be reached.
  server = await startSidecar({ 'Welcome.md': '# Welcome\n' }, site.origin);
  await requireRoute(server.url, 'GET', '/models/local');
  // Where the local model server would be found (its default address holds nothing here).
  await postSettings(server.url, { ollama_url: ollama.url });
  browser = await launchBrowser(server.url);
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await ollama?.close();
  await site?.close();
});

beforeEach(async () => {
  await page?.close();
  page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('[page error]', e));
  await page.goto(site.origin + '/');
  await openChat(page);
});

const idle = () => eventually(async () => !(await page.locator('.entry textarea').isDisabled()), 8000, 'entry usable');

describe('assistant on first run', () => {
  it('offers the setup card, keeps verbs working, picks a local model, and the next reply renders as markup', async () => {
    const card = page.locator('.setup');
    await card.waitFor();
    // The card does not stand in the way of requests that need no model.
    await send(page, 'remind me to stretch in 30 min');
    await page.locator('.chat-log .turn').last().locator('.crumb', { hasText: '» set reminder' }).waitFor();
    assert.equal(ollama.state.requests.length, 0);

    await card.locator('button', { hasText: 'Use a local model' }).click();
    await card.locator('button.model', { hasText: 'tiny:1b' }).click();
    await eventually(async () => (await page.locator('.setup').count()) === 0, 4000, 'card gone');
    const settings = await (await serverFetch(`${server.url}/settings`)).json();
    assert.equal(settings.provider, 'local');
    assert.equal(settings.local_model, 'tiny:1b');

    await send(page, 'hello');
    await idle();
    const turn = page.locator('.chat-log .turn').last();
    const md = turn.locator('.text.md');
    assert.equal(await md.locator('h2').textContent(), 'Plan');
    assert.equal(await md.locator('strong').textContent(), 'bold');
    assert.deepEqual(await md.locator('li').allTextContents(), ['one', 'two']);
    assert.equal(await md.locator('.md-code pre code').textContent(), 'run();');
    assert.equal(await md.locator('.md-code .md-copy').count(), 1);
    // Raw HTML stays text: nothing ran, no element was made from it.
    assert.equal(await page.evaluate(() => window.__pwned ?? 0), 0);
    assert.equal(await md.locator('script, img').count(), 0);
    assert.match(await md.textContent(), /<script>window.__pwned = 1<\/script>/);
    // A link opens through the desktop bridge, not in the page.
    await md.locator('a', { hasText: 'the docs' }).click();
    const calls = await page.evaluate(() => window.__bridgeCalls.filter((c) => c.cmd === 'open_url'));
    assert.deepEqual(calls.map((c) => c.args.url), ['https://example.com/docs']);
    assert.equal(page.url(), site.origin + '/');
    // The user's own words stay plain text.
    assert.equal(await page.locator('.chat-log .turn').nth(-2).locator('.text').textContent(), 'hello');
  });

  it('Stop ends a hanging reply at once; the entry is usable and Retry is offered', async () => {
    await postSettings(server.url, { provider: 'local', local_model: 'tiny:1b' });
    const closedBefore = ollama.state.closed;
    await send(page, 'please hang');
    await page.locator('.turn.pending .text', { hasText: 'Let me think' }).waitFor();
    assert.equal(await page.locator('.entry textarea').isDisabled(), true);
    const t0 = Date.now();
    await page.locator('.entry .stop').click();
    await idle();
    const took = Date.now() - t0;
    const turn = page.locator('.chat-log .turn').last();
    assert.match(await turn.locator('.text').textContent(), /Let me think/);
    await turn.locator('.turn-note', { hasText: 'stopped' }).waitFor();
    await turn.locator('button.retry').waitFor();
    assert.equal(await page.locator('.entry .stop').count(), 0);
    console.log(`[figures] Stop to a usable entry: ${took} ms`);
    // The server noticed and hung up on the model.
    await eventually(() => ollama.state.closed > closedBefore, 10000, 'model connection closed');
    // What arrived is in the chat log.
    const log = await (await serverFetch(`${server.url}/chatlog`)).json();
    assert.equal(log.turns.at(-1).content, 'Let me think');
    // The entry takes the next message.
    await send(page, 'hello again');
    await idle();
    assert.equal(await page.locator('.chat-log .turn').last().locator('strong').textContent(), 'bold');
  });

  it('a model the local server does not have shows the server\'s own words, the installed models and the pull command', async () => {
    await postSettings(server.url, { provider: 'local', local_model: 'missing:7b' });
    await send(page, 'hello?');
    const err = page.locator('.chat-log .turn').last().locator('.turn-error');
    await err.waitFor();
    const text = await err.textContent();
    assert.match(text, /model "missing:7b" not found, try pulling it first/);
    assert.match(text, /Installed models: tiny:1b/);
    assert.match(text, /ollama pull missing:7b/);
    assert.doesNotMatch(text, /HTTP error/);
    await page.locator('.chat-log .turn').last().locator('button.retry').waitFor();
    // The card offers the installed models again.
    await page.locator('.setup').waitFor();
    await postSettings(server.url, { local_model: 'tiny:1b' });
  });

  it('typing "/" lists the commands; arrows and Enter choose one', async () => {
    const box = page.locator('.entry textarea');
    await box.fill('/');
    const menu = page.locator('.slash-menu');
    await menu.waitFor();
    assert.ok((await menu.locator('li').count()) >= 9);
    await box.fill('/rem');
    await eventually(async () => (await menu.locator('li').count()) === 1, 3000, 'filtered list');
    assert.match(await menu.locator('li').first().textContent(), /\/remember <rule>.*lasting rule/);
    await box.press('Enter');
    assert.equal(await box.inputValue(), '/remember ');
    assert.equal(await menu.count(), 0);
    await box.fill('/he');
    await menu.waitFor();
    await box.press('Escape');
    assert.equal(await menu.count(), 0);
    assert.equal(await box.inputValue(), '/he');
  });
});
