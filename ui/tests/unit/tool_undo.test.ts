import { createHash } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { NoteVersion } from '../../src/lib/api/history';
import { resetSidecarCache, transport } from '../../src/lib/api/sidecar';
import { noteWriteOf, type ToolOp } from '../../src/lib/text/chat_labels';
import { localIsoSeconds, pickVersion, undoStore } from '../../src/lib/stores/tool_undo.svelte';

const sha = (t: string) => createHash('sha256').update(t, 'utf8').digest('hex');
const op = (name: string, path: string, result: string): ToolOp => ({ name, args: { path }, result });

describe('which breadcrumbs changed a note', () => {
  it('takes successful writes of .md notes only', () => {
    const cases: { op: ToolOp; want: ReturnType<typeof noteWriteOf> }[] = [
      { op: op('append_to_note', 'A.md', 'Appended to: A.md'), want: { path: 'A.md', created: false } },
      { op: op('append_to_note', 'A.md', 'added to A.md'), want: { path: 'A.md', created: false } },
      { op: op('append_to_note', 'A.md', 'created A.md'), want: { path: 'A.md', created: true } },
      { op: op('create_note', ' B.md ', 'Created note: B.md'), want: { path: 'B.md', created: true } },
      { op: op('edit_note', 'C.md', 'Edited 1 occurrence in C.md'), want: { path: 'C.md', created: false } },
      { op: op('edit_note', 'C.md', 'edit_note NOT run — old not found in C.md'), want: null },
      { op: op('append_to_note', 'P.md', 'append_to_note REFUSED — P.md is marked private.'), want: null },
      { op: op('create_note', 'B.md', "Refused: note 'B.md' already exists. Use append_to_note instead."), want: null },
      { op: op('create_note', 'B.md', 'note already exists: B.md'), want: null },
      { op: op('append_to_note', 'A.md', 'error: disk full'), want: null },
      { op: op('create_note', 'Ideas', 'Created note: Ideas'), want: null },
      { op: op('read_note', 'A.md', 'text'), want: null },
      { op: { name: 'move_note', args: { src: 'A.md', dst: 'B.md' }, result: 'Moved' }, want: null },
    ];
    for (const c of cases) expect(noteWriteOf(c.op), `${c.op.name}: ${c.op.result}`).toEqual(c.want);
  });
});

describe('matching a write with its kept version', () => {
  const v = (id: string, time: string, source: NoteVersion['source']): NoteVersion => ({ id, time, source, size: 1 });
  // Newest first, as the server lists them.
  const versions = [
    v('e2', '2026-05-24T10:00:09', 'editor'),
    v('a2', '2026-05-24T10:00:05', 'assistant'),
    v('a1', '2026-05-24T10:00:03', 'assistant'),
    v('x1', '2026-05-24T10:00:02', 'external'),
    v('old', '2026-05-24T09:00:00', 'assistant'),
  ];
  it('takes the oldest unmatched assistant version since the reply began', () => {
    const cases = [
      { name: 'first write of the reply', since: '2026-05-24T10:00:03', taken: [], want: 'a1' },
      { name: 'second write of the reply', since: '2026-05-24T10:00:03', taken: ['a1'], want: 'a2' },
      { name: 'a version kept as another program’s text counts', since: '2026-05-24T10:00:00', taken: [], want: 'x1' },
      { name: 'never one from before the reply', since: '2026-05-24T10:00:06', taken: [], want: null },
      { name: 'all matched', since: '2026-05-24T10:00:03', taken: ['a1', 'a2'], want: null },
    ];
    for (const c of cases) expect(pickVersion(versions, c.since, new Set(c.taken))?.id ?? null, c.name).toBe(c.want);
  });

  it('stamps times the way the server does', () => {
    expect(localIsoSeconds(new Date(2026, 0, 5, 7, 8, 9))).toBe('2026-01-05T07:08:09');
  });
});

// ---- undo against a fake server ----

type Fake = { disk: string | null; versions: NoteVersion[]; texts: Record<string, string>; calls: string[] };
let fake: Fake;
const realFetch = transport.fetch;

function serve(): void {
  transport.fetch = async (url: string, init?: RequestInit) => {
    const u = new URL(url);
    const method = init?.method ?? 'GET';
    fake.calls.push(`${method} ${u.pathname}`);
    const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });
    if (u.pathname === '/note/history') return json({ path: 'N.md', versions: fake.versions });
    if (u.pathname === '/note' && method === 'GET') {
      return fake.disk === null ? json({ detail: 'not found' }, 404) : json({ path: 'N.md', content: fake.disk });
    }
    if (u.pathname === '/note/version') return json({ content: fake.texts[u.searchParams.get('id')!] });
    if (u.pathname === '/note/restore') {
      const body = JSON.parse(String(init?.body));
      if (body.base !== sha(fake.disk ?? '')) return json({ detail: 'note changed on disk', content: fake.disk, base: sha(fake.disk ?? '') }, 409);
      fake.disk = fake.texts[body.id];
      return json({ path: body.path, saved: true });
    }
    if (u.pathname === '/note' && method === 'DELETE') {
      fake.disk = null;
      return json({ ok: true });
    }
    return json({ detail: 'Not Found' }, 404);
  };
}

beforeEach(() => {
  resetSidecarCache();
  (globalThis as any).webkit = { messageHandlers: { bridge: { postMessage: async () => 'http://127.0.0.1:1' } } };
  serve();
});
afterEach(() => {
  transport.fetch = realFetch;
  delete (globalThis as any).webkit;
});

describe('undo', () => {
  const BEFORE = 'list\r\nkäse\n';
  const AFTER = 'list\r\nkäse\n\neggs\n';

  it('restores the version kept before the write, with the text it saw as the base', async () => {
    fake = { disk: AFTER, versions: [{ id: 'k1', time: '2026-05-24T10:00:01', source: 'assistant', size: 1 }], texts: { k1: BEFORE }, calls: [] };
    const key = undoStore.track(op('append_to_note', 'N.md', 'Appended to: N.md'), '2026-05-24T10:00:00')!;
    await undoStore.matched();
    expect(undoStore.entries[key]).toMatchObject({ status: 'ready', versionId: 'k1', after: sha(AFTER) });
    await expect(undoStore.undo(key)).resolves.toBe('Undid append_to_note on N.md');
    expect(fake.disk).toBe(BEFORE);
    expect(undoStore.entries[key].status).toBe('done');
    // Done once: a second press does nothing.
    await expect(undoStore.undo(key)).resolves.toBeNull();
  });

  it('asks first when the note was written since, and restores only when confirmed', async () => {
    const cases = [
      // the text is back as the tool left it, but it was written in between
      { name: 'a newer version', later: (f: Fake) => f.versions.unshift({ id: 'e1', time: '2026-05-24T10:00:07', source: 'editor', size: 1 }) },
      { name: 'changed on disk without a version', later: (f: Fake) => (f.disk = AFTER + 'more\n') },
    ];
    for (const c of cases) {
      // Version ids are unique, as the server's are: a matched one is never matched again.
      const id = `k-${c.name}`;
      fake = { disk: AFTER, versions: [{ id, time: '2026-05-24T10:00:01', source: 'assistant', size: 1 }], texts: { [id]: BEFORE }, calls: [] };
      const key = undoStore.track(op('append_to_note', 'N.md', 'Appended to: N.md'), '2026-05-24T10:00:00')!;
      await undoStore.matched();
      c.later(fake);
      await expect(undoStore.undo(key), c.name).resolves.toBeNull();
      expect(undoStore.entries[key].status, c.name).toBe('confirm');
      expect(fake.calls.filter((x) => x.includes('/note/restore')), c.name).toEqual([]);
      await expect(undoStore.undo(key, true), c.name).resolves.toBe('Undid append_to_note on N.md');
      expect(fake.disk, c.name).toBe(BEFORE);
    }
  });

  it('moves a note the tool created to the trash', async () => {
    fake = { disk: '# New\n', versions: [], texts: {}, calls: [] };
    const key = undoStore.track(op('create_note', 'N.md', 'Created note: N.md'), '2026-05-24T10:00:00')!;
    await undoStore.matched();
    await expect(undoStore.undo(key)).resolves.toBe('Undid create_note on N.md (moved to the trash)');
    expect(fake.disk).toBeNull();
    expect(fake.calls).toContain('DELETE /note');
  });

  it('offers nothing when no version was kept for the write', async () => {
    fake = { disk: AFTER, versions: [{ id: 'old', time: '2026-05-23T10:00:00', source: 'assistant', size: 1 }], texts: {}, calls: [] };
    const key = undoStore.track(op('edit_note', 'N.md', 'Edited 1 occurrence in N.md'), '2026-05-24T10:00:00')!;
    await undoStore.matched();
    expect(undoStore.entries[key].status).toBe('none');
  });
});
