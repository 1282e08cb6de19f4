// The vault shared with another device through Syncthing (two real devices on loopback): a note
// edited on both at once, today's daily note made on both, and the open note deleted on the other.
// Nothing may be lost silently and the user is told each time.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { eventually, launchBrowser, serveDist, serverFetch, startSidecar } from './support.mjs';
import { openChat } from './chat_support.mjs';
import { startSyncPair } from './syncthing_support.mjs';

const PLAN = '# Plan\n\nfirst step\nsecond step\nthird step\n';
const SYNC_MS = 30000;

const pad = (n) => String(n).padStart(2, '0');
const now = new Date();
const today = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;

let site, server, sync, browser, page, other;
const otherPath = (rel) => path.join(other, rel);
const copiesIn = (dir, stem) => fs.readdirSync(dir).filter((n) => n.startsWith(`${stem}.sync-conflict-`));

before(async () => {
  site = await serveDist();
  server = await startSidecar(
    { 'Welcome.md': '# Welcome\n', 'Plan.md': PLAN, 'Gone.md': '# Gone\n\nwill be deleted elsewhere\n', 'Dailies/2020-01-01.md': '# 2020-01-01\n' },
    site.origin,
  );
  other = fs.mkdtempSync(path.join(os.tmpdir(), 'ossel-other-device-'));
  sync = await startSyncPair(server.vault, other);
  await sync.settle(SYNC_MS);
  browser = await launchBrowser(server.url);
  page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('[page error]', e));
  await page.goto(site.origin + '/');
});

after(async () => {
  await browser?.close();
  await sync?.stop();
  await server?.stop();
  await site?.close();
  if (other) fs.rmSync(other, { recursive: true, force: true });
});

/** Opens a note of the vault's top folder from the Notes view. */
async function openFromBrowse(stem) {
  await page.locator('nav button', { hasText: 'Notes' }).click();
  await page.locator('.browse .row', { hasText: stem }).first().click();
  await page.locator('.note-view .cm-content').waitFor();
}

/** Fails clearly while the built server does not yet list a note's conflict copies. */
async function requireCopyListing() {
  const r = await (await serverFetch(`${server.url}/note?path=Welcome.md`)).json();
  if (!Array.isArray(r.conflicts)) throw new Error('the built ossel-sidecar does not list conflict copies in GET /note yet');
}

/** What both devices hold of `rel` and beside it, for a failure's message. */
function describeBoth(rel) {
  const side = (dir) => {
    const folder = path.dirname(path.join(dir, rel));
    const text = fs.existsSync(path.join(dir, rel)) ? JSON.stringify(fs.readFileSync(path.join(dir, rel), 'utf8')) : '(none)';
    return `${fs.readdirSync(folder).join(', ')} — ${text}`;
  };
  return `this device: ${side(server.vault)}; other device: ${side(other)}`;
}

/** Lets both devices change files while apart, then brings them together again. */
async function apart(changeHere, changeThere) {
  await sync.pause(sync.b);
  await changeHere();
  changeThere();
  await sync.scan(sync.a);
  await sync.scan(sync.b);
  await sync.resume(sync.b);
}

describe('a note edited on two devices at once', () => {
  it('shows the conflict copy, compares it, and merges both sides into the note with the copy in the trash', async () => {
    await requireCopyListing();
    await openFromBrowse('Plan');
    await apart(
      async () => {
        await page.locator('.note-view .cm-content').click();
        await page.keyboard.press('Control+End');
        await page.keyboard.press('Enter');
        await page.keyboard.type('typed on this device');
        await eventually(() => server.read('Plan.md').includes('typed on this device'), 6000, 'autosave');
      },
      () => fs.writeFileSync(otherPath('Plan.md'), PLAN.replace('first step', 'first step, changed on the other device')),
    );
    const copy = await eventually(() => copiesIn(server.vault, 'Plan')[0], SYNC_MS, 'a conflict copy beside the note').catch((e) => {
      throw new Error(`${e.message}; ${describeBoth('Plan.md')}`);
    });

    const banner = page.locator('.note-view .banner.copies');
    await banner.locator('.what', { hasText: 'Changed on another device at the same time — 1 copy' }).waitFor({ timeout: 6000 });
    await banner.locator('button', { hasText: 'Compare' }).click();
    // Each side's change shows as a line one of them has and the other has not.
    const changed = await banner.locator('.diff .line.add, .diff .line.del').allTextContents();
    assert.ok(changed.some((l) => l.includes('typed on this device')), changed.join(' | '));
    assert.ok(changed.some((l) => l.includes('changed on the other device')), changed.join(' | '));

    await banner.locator('button', { hasText: 'Merge' }).click();
    await banner.waitFor({ state: 'detached' });
    const merged = server.read('Plan.md');
    assert.match(merged, /^first step, changed on the other device$/m);
    assert.match(merged, /typed on this device/);
    assert.doesNotMatch(merged, /^first step$/m);
    assert.equal(fs.existsSync(path.join(server.vault, copy)), false, 'the copy left the vault');
    const trash = await (await serverFetch(`${server.url}/trash`)).json();
    assert.ok(trash.items.some((t) => t.path === copy), 'the copy is in the trash');
    await page.locator('.note-view .cm-content', { hasText: 'changed on the other device' }).waitFor();
    await page.locator('.note-view .banner.notice', { hasText: /^Merged the other device's changes/ }).waitFor();
    // The other device gets the merge too, and loses the copy.
    await eventually(() => fs.readFileSync(otherPath('Plan.md'), 'utf8') === merged && copiesIn(other, 'Plan').length === 0, SYNC_MS, 'the merge on the other device');
  });
});

describe("today's daily note made on two devices", () => {
  it("merges both devices' tasks into it and says so once", async () => {
    await requireCopyListing();
    const rel = `Dailies/${today}.md`;
    await apart(
      async () => {
        const res = await serverFetch(`${server.url}/note/save`, {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify({ path: rel, content: `# ${today}\n\n- [ ] call the bank\n- [ ] shared task\n` }),
        });
        assert.equal(res.status, 200);
      },
      () => fs.writeFileSync(otherPath(rel), `# ${today}\n\n- [ ] water the plants\n- [ ] shared task\n`),
    );
    // The server may merge the copy as soon as it appears, so what is waited for is the merge itself.
    await page.locator('nav button', { hasText: 'Calendar' }).click();
    await page.locator(`.cell[aria-label="${new Date().toDateString()}"]`).click();
    const rows = page.locator('.day-view .item .text');
    await eventually(async () => {
      const texts = await rows.allTextContents();
      return texts.includes('call the bank') && texts.includes('water the plants') && texts;
    }, SYNC_MS, "both devices' tasks in the day view").catch((e) => {
      throw new Error(`${e.message}; ${describeBoth(rel)}`);
    });
    assert.deepEqual((await rows.allTextContents()).filter((t) => t === 'shared task'), ['shared task'], 'the shared task once');
    assert.deepEqual(copiesIn(path.join(server.vault, 'Dailies'), today), [], 'the copy left the vault');
    const trash = await (await serverFetch(`${server.url}/trash`)).json();
    assert.ok(trash.items.some((t) => t.path.startsWith(`Dailies/${today}.sync-conflict-`)), 'the copy is in the trash');
    const text = server.read(rel);
    assert.match(text, /^- \[ \] call the bank$/m);
    assert.match(text, /^- \[ \] water the plants$/m);
    await openChat(page);
    await page.locator('.chat-log .turn', { hasText: "Merged the daily note's copy" }).waitFor();
    assert.equal(await page.locator('.chat-log .turn', { hasText: "Merged the daily note's copy" }).count(), 1);
  });
});

describe('the folder list on screen', () => {
  it('shows notes the other device adds without being opened again, a conflict copy marked', async () => {
    await requireCopyListing();
    await page.locator('nav button', { hasText: 'Notes' }).click();
    await page.locator('.browse .row', { hasText: 'Welcome' }).waitFor();
    const copyName = 'Welcome.sync-conflict-20260101-101010-ABCDEFG';
    fs.writeFileSync(otherPath('Arrived.md'), '# Arrived\n');
    fs.writeFileSync(otherPath(`${copyName}.md`), '# Welcome\nfrom the other device\n');
    await sync.scan(sync.b);
    await page.locator('.browse .row', { hasText: 'Arrived' }).waitFor({ timeout: SYNC_MS });
    const copyRow = page.locator('.browse .row', { hasText: copyName });
    await copyRow.waitFor({ timeout: SYNC_MS });
    assert.equal(await copyRow.locator('.copy-mark').getAttribute('title'), 'conflict copy of Welcome.md');
    assert.equal(await page.locator('.browse .row', { hasText: 'Arrived' }).locator('.copy-mark').count(), 0);
  });
});

describe('the open note deleted on the other device', () => {
  it('says so, and typing does not bring it back until the user chooses to', async () => {
    await openFromBrowse('Gone');
    const saves = [];
    page.on('request', (r) => {
      if (r.method() === 'POST' && r.url().includes('/note/save') && (r.postData() ?? '').includes('"Gone.md"')) saves.push(r.postData());
    });
    fs.rmSync(otherPath('Gone.md'));
    await sync.scan(sync.b);
    await eventually(() => !server.exists('Gone.md'), SYNC_MS, 'the delete to reach this device');
    const banner = page.locator('.note-view .banner.gone');
    await banner.locator('.what', { hasText: 'Deleted or moved on disk' }).waitFor({ timeout: 6000 });

    // Autosave's pause is run on a fake clock: typing, then well past the pause.
    await page.clock.install();
    await page.locator('.note-view .cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('typed after the delete');
    await page.clock.runFor(5000);
    await page.locator('.note-view .cm-content', { hasText: 'typed after the delete' }).waitFor();
    assert.ok(await banner.isVisible(), 'the banner stays until a choice');
    assert.deepEqual(saves, [], 'nothing was saved');
    assert.equal(server.exists('Gone.md'), false);

    // "Save here again" writes the note back with what was typed.
    await banner.locator('button', { hasText: 'Save here again' }).click();
    await banner.waitFor({ state: 'detached' });
    await eventually(() => server.exists('Gone.md') && server.read('Gone.md').includes('typed after the delete'), 6000, 'the note saved again');
    assert.equal(saves.length, 1);
  });
});
