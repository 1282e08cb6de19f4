// @vitest-environment happy-dom
import { createHash } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { resetSidecarCache, transport } from '../../src/lib/api/sidecar';
import { vaultChange } from '../../src/lib/api/reminder_events';
import { appEvents } from '../../src/lib/stores/app_events';
import { handleReminderEvent } from '../../src/lib/stores/reminders';
import { NoteSession } from '../../src/lib/stores/note_session.svelte';
import { NoteCopies } from '../../src/lib/stores/note_copies.svelte';
import { chatStore } from '../../src/lib/stores/chat.svelte';
import { copyOf } from '../../src/lib/text/conflict_names';

const sha = (t: string) => createHash('sha256').update(t, 'utf8').digest('hex');
const realFetch = transport.fetch;

type Copy = { path: string; modified: string };
/** A vault the way the server answers for it: notes, conflict copies, kept versions, and every write seen. */
function fakeVault(files: Record<string, string>, versions: Record<string, string[]> = {}) {
  const v = { files: { ...files }, copies: {} as Record<string, Copy[]>, writes: [] as string[] };
  const reply = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });
  transport.fetch = async (url: string, init?: RequestInit) => {
    const u = new URL(url);
    const q = (k: string) => u.searchParams.get(k) ?? '';
    const method = init?.method ?? 'GET';
    if (method === 'GET' && u.pathname === '/note') {
      const text = v.files[q('path')];
      if (text === undefined) return reply(404, { detail: 'not found' });
      const tag = `"${sha(text)}"`;
      if (new Headers(init?.headers).get('If-None-Match') === tag) return new Response(null, { status: 304 });
      return reply(200, { path: q('path'), content: text, conflicts: v.copies[q('path')] ?? [] });
    }
    if (u.pathname === '/note/backlinks') return reply(200, { backlinks: [] });
    if (u.pathname === '/note/history') {
      return reply(200, { versions: (versions[q('path')] ?? []).map((_, i) => ({ id: String(i), time: '', source: 'editor', size: 1 })) });
    }
    if (u.pathname === '/note/version') return reply(200, { content: versions[q('path')][Number(q('id'))] });
    if (method === 'DELETE' && u.pathname === '/note') {
      v.writes.push(`delete ${q('path')}`);
      delete v.files[q('path')];
      return reply(200, { ok: true });
    }
    if (method === 'POST' && u.pathname === '/note/save') {
      const b = JSON.parse(String(init?.body));
      const disk = v.files[b.path];
      if (b.base !== undefined && disk === undefined && b.base !== sha('')) {
        return reply(409, { detail: 'note is gone from disk', missing: true, content: '', base: sha('') });
      }
      if (b.base !== undefined && disk !== undefined && b.base !== sha(disk)) {
        return reply(409, { detail: 'note changed on disk', content: disk, base: sha(disk) });
      }
      v.writes.push(`save ${b.path}`);
      v.files[b.path] = b.content;
      return reply(200, { path: b.path });
    }
    return reply(404, { detail: 'Not Found' });
  };
  return v;
}

beforeEach(() => {
  resetSidecarCache();
  (globalThis as any).webkit = { messageHandlers: { bridge: { postMessage: async () => 'http://127.0.0.1:1' } } };
  chatStore.turns = [];
});
afterEach(() => {
  transport.fetch = realFetch;
  delete (globalThis as any).webkit;
});

describe('conflict copy names', () => {
  it('names the note a copy belongs to, and nothing for look-alikes', () => {
    const cases: [string, string | null][] = [
      ['Plan.sync-conflict-20260512-142233-ABCDEF7.md', 'Plan.md'],
      ['Work/Plan.v2.sync-conflict-20260512-142233-ABCDEF7.md', 'Work/Plan.v2.md'],
      ['Work/Plan (conflicted copy 2026-05-12).md', 'Work/Plan.md'],
      ["Plan (Ann's conflicted copy 2026-05-12).md", 'Plan.md'],
      ['Plan.md', null],
      ['Plan.sync-conflict-2026-142233-ABCDEF7.md', null],
      ['Plan.sync-conflict-20260512-142233-ABCDEF7.txt', null],
      ['Plan (copy).md', null],
      ['sync-conflict notes.md', null],
    ];
    for (const [path, want] of cases) expect(copyOf(path), path).toBe(want);
  });
});

describe('vault events', () => {
  it('hands the named paths and folders to the views, dropping what is not text', () => {
    const seen: unknown[] = [];
    const off = appEvents.on('vault-changed', (c) => seen.push(c));
    handleReminderEvent({ kind: 'vault', paths: ['A.md', 3, 'B/c.md'], folders: ['', null] });
    handleReminderEvent({ kind: 'vault' });
    off();
    expect(seen).toEqual([{ paths: ['A.md', 'B/c.md'], folders: [''] }, { paths: [], folders: [] }]);
    expect(vaultChange({ kind: 'vault', paths: 'A.md' })).toEqual({ paths: [], folders: [] });
  });
});

describe('a note gone from disk', () => {
  it('is never written back by autosave; saving waits for "Save here again"', async () => {
    const head = 'privacy : sharable\n\n';
    const vault = fakeVault({ 'Plan.md': `${head}# Plan\nline\n` });
    const s = new NoteSession();
    await s.open('Plan.md');
    delete vault.files['Plan.md'];
    s.edit('# Plan\nline\ntyped\n');
    await s.flush();
    expect(s.gone).toBe(true);
    expect(vault.writes).toEqual([]);
    // More typing and later saves still write nothing.
    s.edit('# Plan\nline\ntyped more\n');
    await s.flush();
    expect(vault.files['Plan.md']).toBeUndefined();
    await s.saveHere();
    expect(s.gone).toBe(false);
    expect(vault.files['Plan.md']).toBe(`${head}# Plan\nline\ntyped more\n`);
  });

  it('is noticed by the disk check while nothing is typed, and Close drops the waiting text', async () => {
    const vault = fakeVault({ 'Plan.md': '# Plan\n' });
    const s = new NoteSession();
    await s.open('Plan.md');
    delete vault.files['Plan.md'];
    await s.checkDisk();
    expect(s.gone).toBe(true);
    s.edit('# Plan\nx\n');
    s.forgetGone();
    await s.flush();
    expect(vault.writes).toEqual([]);
  });

  it('a vault event naming a copy of the open note lists it', async () => {
    const vault = fakeVault({ 'Plan.md': '# Plan\n' });
    const s = new NoteSession();
    await s.open('Plan.md');
    const stop = s.watch();
    const copy = { path: 'Plan.sync-conflict-20260512-142233-ABCDEF7.md', modified: '2026-05-12T14:22:33' };
    vault.copies['Plan.md'] = [copy];
    appEvents.emit('vault-changed', { paths: ['Other.md'], folders: [''] });
    await s.checkDisk();
    expect(s.conflicts).toEqual([]);
    appEvents.emit('vault-changed', { paths: [copy.path], folders: [''] });
    await expect.poll(() => s.conflicts).toEqual([copy]);
    stop();
  });
});

describe('settling a conflict copy', () => {
  const common = '# Plan\n\none\ntwo\n';
  const mine = '# Plan\n\none, mine\ntwo\n';
  const theirs = '# Plan\n\none\ntwo\nthree, theirs\n';
  const copy = { path: 'Plan.sync-conflict-20260512-142233-ABCDEF7.md', modified: '2026-05-12T14:22:33' };

  async function setUp(keptUnder = 'Plan.md') {
    const vault = fakeVault({ 'Plan.md': mine, [copy.path]: theirs }, { [keptUnder]: [common] });
    vault.copies['Plan.md'] = [copy];
    const s = new NoteSession();
    await s.open('Plan.md');
    return { vault, s, copies: new NoteCopies(s) };
  }

  it('writes the merge, the note, or the copy, then trashes the copy and says so', async () => {
    const cases = [
      { choice: 'merge' as const, want: '# Plan\n\none, mine\ntwo\nthree, theirs\n', writes: ['save Plan.md', `delete ${copy.path}`], said: /^Merged the other device's changes/ },
      { choice: 'mine' as const, want: mine, writes: [`delete ${copy.path}`], said: /^Kept this note as it was/ },
      { choice: 'other' as const, want: theirs, writes: ['save Plan.md', `delete ${copy.path}`], said: /^Took the other device's text/ },
    ];
    for (const c of cases) {
      chatStore.turns = [];
      const { vault, s, copies } = await setUp();
      expect(s.conflicts, c.choice).toEqual([copy]);
      await copies.settle(copy, c.choice);
      expect(copies.error, c.choice).toBe('');
      expect(vault.files['Plan.md'], c.choice).toBe(c.want);
      expect(s.text, c.choice).toBe(c.want);
      expect(vault.writes, c.choice).toEqual(c.writes);
      expect(s.conflicts, c.choice).toEqual([]);
      expect(chatStore.turns.at(-1)?.content, c.choice).toMatch(c.said);
    }
  });

  it('finds the common version in the history the sync tool moved to the copy', async () => {
    const { vault, copies } = await setUp(copy.path);
    await copies.settle(copy, 'merge');
    expect(vault.files['Plan.md']).toBe('# Plan\n\none, mine\ntwo\nthree, theirs\n');
  });

  it('keeps a change both sides made to one line between markers, and says so', async () => {
    const { vault, s, copies } = await setUp();
    vault.files[copy.path] = '# Plan\n\none, theirs\ntwo\n';
    await copies.settle(copy, 'merge');
    expect(s.text).toBe('# Plan\n\n<<<<<<< this note\none, mine\n=======\none, theirs\n>>>>>>> other device\ntwo\n');
    expect(copies.notice).toMatch(/1 change could not be settled/);
  });
});
