// Nothing is final: Undo on a breadcrumb of the assistant's note change, restoring an older
// version from the note view's history, and bringing a deleted note back from the trash. Each
// checks the file on disk byte for byte.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { eventually, launchBrowser, requireRoute, serveDist, serverFetch, startSidecar } from './support.mjs';
import { openChat, send, startFakeModel, useFakeModel } from './chat_support.mjs';

// A CRLF line and non-ASCII text: what comes back must be these bytes, not a normalised copy.
const GROCERIES = '# Groceries\r\nmilk\r\ncrème fraîche — 2 €\n';
const PLAN = '# Plan\nfirst draft ✓\r\nsecond line\n';

const lastUser = (body) => [...body.messages].reverse().find((m) => m.role === 'user');
const said = (body) => {
  const c = lastUser(body)?.content;
  return typeof c === 'string' ? c : (c ?? []).map((b) => b.text ?? '').join('');
};

/** The fake model: an append to the note the message names, then a short reply. */
function script(body) {
  if (body.messages.at(-1).role === 'tool') return [{ text: 'Added.' }];
  const m = /add (\w+) to (\S+\.md)/.exec(said(body));
  if (m) return [{ tool: { name: 'append_to_note', args: { path: m[2], content: m[1] } } }];
  return [{ text: 'Hi.' }];
}

let site, server, model, browser, page;
const bytes = (rel) => fs.readFileSync(path.join(server.vault, rel));

before(async () => {
  site = await serveDist();
  model = await startFakeModel(script);
  server = await startSidecar(
    { 'Welcome.md': '# Welcome\n', 'Groceries.md': GROCERIES, 'Errands.md': GROCERIES, 'Plan.md': PLAN, 'Old.md': '# Old\nkept ü\r\n', 'Basket.md': GROCERIES, 'Dup.md': PLAN },
    site.origin,
  );
  await requireRoute(server.url, 'GET', '/note/history?path=Welcome.md');
  await useFakeModel(server.url, model.url);
  browser = await launchBrowser(server.url);
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await model?.close();
  await site?.close();
});

beforeEach(async () => {
  await page?.close();
  page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('[page error]', e));
  await page.goto(site.origin + '/');
});

/** Sends a message that makes the assistant append `word` to `rel`; answers the breadcrumb's row. */
async function assistantAppends(word, rel) {
  await openChat(page);
  await send(page, `add ${word} to ${rel}`);
  const row = page.locator('.chat-log .turn:not(.pending) .crumb-row', { hasText: `appended to ${rel}` }).last();
  await row.locator('button.undo', { hasText: 'Undo' }).waitFor();
  assert.ok(server.read(rel).includes(word), 'the append reached the file');
  return row;
}

describe('undo of an assistant change', () => {
  it('puts the note back byte-exactly and says so in the chat', async () => {
    const row = await assistantAppends('eggs', 'Groceries.md');
    await row.locator('button.undo').click();
    await page.locator('.chat-log .turn .text', { hasText: 'Undid append_to_note on Groceries.md' }).waitFor();
    assert.deepEqual(bytes('Groceries.md'), Buffer.from(GROCERIES, 'utf8'));
    await row.locator('.undo-note', { hasText: 'undone' }).waitFor();
    assert.equal(await row.locator('button.undo').count(), 0, 'no second undo');
  });

  it('asks first when the note was changed after the assistant wrote it', async () => {
    const row = await assistantAppends('stamps', 'Errands.md');
    const later = server.read('Errands.md') + 'typed later\n';
    const res = await serverFetch(`${server.url}/note/save`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ path: 'Errands.md', content: later }),
    });
    assert.equal(res.status, 200);
    await row.locator('button.undo').click();
    const ask = row.locator('.undo-ask');
    await ask.waitFor();
    // Nothing is undone until the user says so.
    assert.equal(server.read('Errands.md'), later);
    await ask.locator('button', { hasText: 'Undo anyway' }).click();
    await page.locator('.chat-log .turn .text', { hasText: 'Undid append_to_note on Errands.md' }).waitFor();
    assert.deepEqual(bytes('Errands.md'), Buffer.from(GROCERIES, 'utf8'));
  });
});

async function save(rel, content) {
  const res = await serverFetch(`${server.url}/note/save`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ path: rel, content }),
  });
  assert.equal(res.status, 200);
}

/** Opens a note of the vault's top folder from the Notes view. */
async function openFromBrowse(rel) {
  await page.locator('nav button', { hasText: 'Notes' }).click();
  await page.locator('.browse .row', { hasText: rel.replace(/\.md$/, '') }).first().click();
  await page.locator('.note-view .cm-content').waitFor();
}

describe('undo of an assistant change to the open note', () => {
  it('shows the restored text in the editor and keeps the file byte-exact', async () => {
    await openFromBrowse('Basket.md');
    const row = await assistantAppends('pears', 'Basket.md');
    // The open note picks up the assistant's change…
    await page.locator('.note-view .cm-content', { hasText: 'pears' }).waitFor();
    await row.locator('button.undo').click();
    await page.locator('.chat-log .turn .text', { hasText: 'Undid append_to_note on Basket.md' }).waitFor();
    assert.deepEqual(bytes('Basket.md'), Buffer.from(GROCERIES, 'utf8'));
    // …and the undo: the editor shows the text as it was, and an edit now saves on top of it.
    await page.locator('.note-view .cm-content', { hasText: 'crème fraîche' }).waitFor();
    assert.equal(await page.locator('.note-view .cm-content', { hasText: 'pears' }).count(), 0);
    await page.locator('.note-view .cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('plums');
    const saved = await eventually(() => server.read('Basket.md').includes('plums') && server.read('Basket.md'), 6000, 'autosave');
    assert.ok(saved.includes('crème fraîche') && !saved.includes('pears'), saved);
  });
});

describe('note history', () => {
  it('shows the versions with a line diff and restores an older one byte-exactly', async () => {
    // Two later saves: the first keeps the original as a version.
    await save('Plan.md', '# Plan\nrewritten\n');
    await save('Plan.md', '# Plan\nrewritten twice\n');
    await openFromBrowse('Plan.md');
    await page.locator('.topbar button[aria-label="history"]').click();
    const panel = page.locator('.history');
    const version = panel.locator('.version').first();
    await version.waitFor();
    assert.equal(await panel.locator('.version').count(), 1);
    // The original was put on disk by another program (the test), never written by the app.
    assert.match(await version.textContent(), /\d{4}-\d\d-\d\d \d\d:\d\d:\d\d.*another program.*\d+ B/);
    await version.click();
    // Against the note now: its line goes, the original's two come back (the CRLF one marked).
    await panel.locator('.diff').waitFor();
    assert.deepEqual(await panel.locator('.diff .line.del').allTextContents(), ['−rewritten twice']);
    assert.deepEqual(await panel.locator('.diff .line.add').allTextContents(), ['+first draft ✓␍', '+second line']);
    await panel.locator('button.restore').click();
    await eventually(() => bytes('Plan.md').equals(Buffer.from(PLAN, 'utf8')), 6000, 'restored file');
    await page.locator('.note-view .cm-content', { hasText: 'first draft ✓' }).waitFor();
    // The text it replaced is now a version of its own.
    await eventually(async () => (await panel.locator('.version').count()) === 2, 6000, 'the replaced text listed');
    assert.match(await panel.locator('.version').first().textContent(), /before a restore/);
  });
});

describe('trash', () => {
  /** Deletes a note of the top folder from the Notes view, with its two clicks. */
  async function deleteFromBrowse(stem) {
    await page.locator('nav button', { hasText: 'Notes' }).click();
    const row = page.locator('.browse .row', { hasText: stem });
    // The delete button shows on a hovered row; the first press arms it, the second deletes.
    await row.hover();
    await row.locator('button.del').click();
    await row.locator('button.del').click();
    await row.waitFor({ state: 'detached' });
  }

  it('lists a deleted note and restores it to browse and to disk', async () => {
    const before = bytes('Old.md');
    await deleteFromBrowse('Old');
    assert.equal(server.exists('Old.md'), false);
    await page.locator('.browse .chip', { hasText: 'trash' }).click();
    const item = page.locator('.trash .trash-row', { hasText: 'Old.md' });
    await item.waitFor();
    assert.match(await item.locator('.meta').textContent(), /^note · \d{4}-\d\d-\d\d \d\d:\d\d:\d\d · \d+ B$/);
    await item.locator('button', { hasText: 'Restore' }).click();
    await page.locator('.browse .row', { hasText: 'Old' }).waitFor();
    await item.waitFor({ state: 'detached' });
    assert.deepEqual(bytes('Old.md'), before);
  });

  it('restores beside a note that took the old name meanwhile, and says where', async () => {
    await deleteFromBrowse('Dup');
    await save('Dup.md', '# a new Dup\n');
    await page.locator('.browse .chip', { hasText: 'trash' }).click();
    await page.locator('.trash .trash-row', { hasText: 'Dup.md' }).locator('button', { hasText: 'Restore' }).click();
    await page.locator('.trash .dim', { hasText: 'Dup.md is back as Dup 2.md' }).waitFor();
    assert.deepEqual(bytes('Dup 2.md'), Buffer.from(PLAN, 'utf8'));
    assert.equal(server.read('Dup.md'), '# a new Dup\n');
  });

  it('empties the trash only after asking', async () => {
    await save('Scrap.md', '# Scrap\n');
    await page.reload();
    await deleteFromBrowse('Scrap');
    await page.locator('.browse .chip', { hasText: 'trash' }).click();
    await page.locator('.trash .trash-row', { hasText: 'Scrap.md' }).waitFor();
    await page.locator('.trash button', { hasText: 'Empty trash' }).click();
    await page.locator('.trash .ask').waitFor();
    assert.equal(await page.locator('.trash .trash-row').count(), 1, 'nothing removed before the answer');
    await page.locator('.trash button', { hasText: /^Empty$/ }).click();
    await page.locator('.trash .dim', { hasText: 'the trash is empty.' }).waitFor();
    const listed = await (await serverFetch(`${server.url}/trash`)).json();
    assert.deepEqual(listed.items, []);
  });
});
