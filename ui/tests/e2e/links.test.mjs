// Wiki links, backlinks and missing notes in the note view, against the real server.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { eventually, launchBrowser, serveDist, startSidecar } from './support.mjs';

const NOTES = {
  'Home.md': '# Home\nsee [[Plan]] here and [[Brand new]] too\n',
  'Projects/Plan.md': '# Plan\nthe plan\n',
  'Archive/Old/Plan.md': '# an older plan with a longer path\n',
  'Gone.md': '# Gone\n',
  'Café.md': '# Café\ncoffee notes\n',
  // Written the way other markdown tools write them.
  'Guide.md': `# Guide\n${'filler line\n'.repeat(150)}## Deep Part\nthe deep text\n`,
  'Index.md': '# Index\nread [[guide#Deep Part|the deep part]] first\n```\n[[Guide]] in code\n```\n',
  'Obsidian.md': '---\naliases: [Obsi]\n---\n# Obsidian\n',
  'Old name.md': '# Old name\n',
  'Linker.md': 'see [[Old name]] and [[old name#Part|p]]\r\n| [[Old name\\|t]] | x |\r\n```\r\n[[Old name]]\r\n```\r\n![[Old name]]',
};

let site, server, browser, page;
let requests;

before(async () => {
  site = await serveDist();
  server = await startSidecar(NOTES, site.origin);
  browser = await launchBrowser(server.url);
});

after(async () => {
  await browser?.close();
  await server?.stop();
  await site?.close();
});

beforeEach(async () => {
  await page?.close();
  page = await browser.context.newPage();
  page.on('pageerror', (e) => console.error('[page error]', e));
  requests = [];
  page.on('request', (r) => {
    if (r.method() === 'GET' && r.url().startsWith(server.url)) requests.push(new URL(r.url()));
  });
  await page.goto(site.origin + '/');
});

const count = (route, notePath) =>
  requests.filter((u) => u.pathname === route && u.searchParams.get('path') === notePath).length;

async function openRow(label) {
  await page.locator('.browse .row', { hasText: label }).first().click();
}

async function openHome() {
  await openRow('Home');
  await page.locator('.note-view .cm-ossel-wikilink').first().waitFor();
}

const title = () => page.locator('.note-title').textContent();

describe('wiki links', () => {
  it('opens the linked note on Ctrl+click, not on a plain click', async () => {
    await openHome();
    const link = page.locator('.note-view .cm-ossel-wikilink', { hasText: 'Plan' });
    await link.click();
    assert.equal(await title(), 'Home');
    await link.click({ modifiers: ['Control'] });
    await eventually(async () => (await title()) === 'Plan', 6000, 'the linked note');
    // The shorter of the two notes named Plan, as the graph opens it.
    await page.locator('.note-view .cm-content', { hasText: 'the plan' }).waitFor();
  });

  it('offers to create a missing linked note, then opens it', async () => {
    await openHome();
    await page.locator('.note-view .cm-ossel-wikilink', { hasText: 'Brand new' }).click({ modifiers: ['Control'] });
    const offer = page.locator('.link-offer');
    await offer.waitFor();
    assert.match(await offer.textContent(), /“Brand new” doesn't exist yet\./);
    assert.equal(server.exists('Brand new.md'), false, 'nothing is created before the user asks');
    await offer.locator('button', { hasText: 'Create' }).click();
    await eventually(async () => (await title()) === 'Brand new', 6000, 'the created note');
    assert.equal(server.read('Brand new.md'), '', 'a new note starts empty');
    // Its editor has the focus: typing goes straight in.
    await page.locator('.note-view .cm-editor.cm-focused').waitFor();
    await page.keyboard.type('typed');
    await eventually(() => server.read('Brand new.md') === 'typed', 6000, 'typed text saved');
  });
});

describe('links as other tools write them', () => {
  it('opens a link to a heading whatever its letter case and scrolls to that heading; code holds no links', async () => {
    await openRow('Index');
    await page.locator('.note-view .cm-ossel-wikilink').first().waitFor();
    assert.deepEqual(await page.locator('.note-view .cm-ossel-wikilink').allTextContents(), ['guide#Deep Part|the deep part']);
    await page.locator('.note-view .cm-ossel-wikilink').click({ modifiers: ['Control'] });
    await eventually(async () => (await title()) === 'Guide', 6000, 'the linked note');
    const heading = page.locator('.note-view .cm-line', { hasText: 'Deep Part' });
    await eventually(async () => {
      const box = await heading.boundingBox().catch(() => null);
      const height = page.viewportSize()?.height ?? 0;
      return box !== null && box.y >= 0 && box.y < height;
    }, 6000, 'the heading scrolled into view');
  });

  it('renaming a note rewrites the links to it and says in how many notes', async () => {
    const before = server.read('Linker.md');
    await openRow('Old name');
    await page.locator('.note-title').click();
    await page.locator('.note-title-input').fill('New name');
    await page.keyboard.press('Enter');
    await eventually(() => server.exists('New name.md') && !server.exists('Old name.md'), 6000, 'rename on disk');
    await eventually(
      async () => (await page.locator('.note-view .relinked').textContent().catch(() => '')).includes('links updated in 1 note'),
      6000,
      'the count of changed notes',
    );
    // Only the link targets changed: line ends, the code block and everything else are as they were.
    assert.equal(
      server.read('Linker.md'),
      before.replace('[[Old name]] and [[old name#', '[[New name]] and [[New name#').replace('[[Old name\\|', '[[New name\\|').replace('![[Old name]]', '![[New name]]'),
    );
    assert.match(server.read('Linker.md'), /```\r\n\[\[Old name\]\]\r\n```/);
    // The renamed note's backlinks: each linking line of Linker, the one in code left out.
    const lines = page.locator('.backlinks .backlink-line');
    await lines.first().waitFor();
    assert.deepEqual(await lines.allTextContents(), [
      'see [[New name]] and [[New name#Part|p]]',
      '| [[New name\\|t]] | x |',
      '![[New name]]',
    ]);
  });
});

describe('backlinks', () => {
  it('lists the linking note with its line, once per opening, and opens it', async () => {
    await openRow('Projects');
    await openRow('Plan');
    const row = page.locator('.backlinks .backlink');
    await row.first().waitFor();
    assert.deepEqual(await page.locator('.backlinks .backlink-name').allTextContents(), ['Home']);
    assert.equal(await page.locator('.backlinks .backlink-line').textContent(), 'see [[Plan]] here and [[Brand new]] too');

    await page.locator('.note-view .cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' typed');
    await eventually(() => server.read('Projects/Plan.md').includes('the plan\n typed'), 6000, 'autosave');
    assert.equal(count('/note/backlinks', 'Projects/Plan.md'), 1, 'typing does not ask again');

    await row.click();
    await eventually(async () => (await title()) === 'Home', 6000, 'the linking note');
  });
});

describe('missing note', () => {
  it('says so at once, without retrying, and creates it on request', async () => {
    await page.locator('.browse .row', { hasText: 'Gone' }).waitFor();
    // The list follows the disk: held back here, so the row is still there to be pressed (a list
    // redrawn under the press would open whatever row took its place).
    const isListing = (u) => new URL(u).pathname === '/folder';
    await page.route(isListing, () => {});
    fs.unlinkSync(path.join(server.vault, 'Gone.md'));
    await openRow('Gone');
    const missing = page.locator('.note-view .missing');
    await missing.waitFor();
    assert.match(await missing.textContent(), /This note doesn't exist/);
    assert.equal(count('/note', 'Gone.md'), 1, 'a 404 is not retried');
    await page.unroute(isListing);  // the held listings go on now
    await missing.locator('button', { hasText: 'Create' }).click();
    await page.locator('.note-view .cm-editor.cm-focused').waitFor();
    assert.equal(server.read('Gone.md'), '', 'a new note starts empty');
    assert.equal(await missing.count(), 0);
  });
});
