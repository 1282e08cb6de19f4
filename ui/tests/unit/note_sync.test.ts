import { createHash } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { resetSidecarCache, transport } from '../../src/lib/api/sidecar';
import { NoteSync } from '../../src/lib/stores/note_sync';

const sha = (t: string) => createHash('sha256').update(t, 'utf8').digest('hex');
const realFetch = transport.fetch;

/** A note store that answers /note/save the way the server does, with the optional base. */
function fakeServer(initial: string, versions: Record<string, string> = {}) {
  const s = { disk: initial, saves: [] as { content: string; base?: string; route?: string }[], beforeSave: (): void => undefined };
  transport.fetch = async (url: string, init?: RequestInit) => {
    const body = JSON.parse(String(init?.body));
    // A restore is a save of the kept version's text.
    if (new URL(url).pathname === '/note/restore') body.content = versions[body.id];
    s.saves.push({ content: body.content, base: body.base, route: new URL(url).pathname });
    s.beforeSave();
    if (body.base !== undefined && body.base !== sha(s.disk)) {
      return new Response(JSON.stringify({ detail: 'note changed on disk', content: s.disk, base: sha(s.disk) }), {
        status: 409,
        statusText: 'Conflict',
      });
    }
    s.disk = body.content;
    return new Response(JSON.stringify({ path: body.path, saved: true }), { status: 200 });
  };
  return s;
}

beforeEach(() => {
  resetSidecarCache();
  (globalThis as any).webkit = { messageHandlers: { bridge: { postMessage: async () => 'http://127.0.0.1:1' } } };
});
afterEach(() => {
  transport.fetch = realFetch;
  delete (globalThis as any).webkit;
});

describe('conflict-safe saves', () => {
  it('sends the hash of the text it started from', async () => {
    const server = fakeServer('a\n');
    const sync = new NoteSync('n.md', 'a\n');
    await expect(sync.save('a\nb\n')).resolves.toBe('a\nb\n');
    expect(server.saves).toEqual([{ content: 'a\nb\n', base: sha('a\n'), route: '/note/save' }]);
    await sync.save('a\nb\nc\n');
    expect(server.saves[1].base).toBe(sha('a\nb\n'));
  });

  it('keeps an append made on disk and the user edit', async () => {
    const server = fakeServer('todo\n');
    const sync = new NoteSync('n.md', 'todo\n');
    server.disk = 'todo\n\n**[[OSSEL]] · 2026-05-24 4:49 PM**\nadded by chat\n';
    const saved = await sync.save('todo and more\n');
    expect(saved).toBe('todo and more\n\n**[[OSSEL]] · 2026-05-24 4:49 PM**\nadded by chat\n');
    expect(server.disk).toBe(saved);
    expect(server.saves.map((s) => s.base)).toEqual([sha('todo\n'), sha('todo\n\n**[[OSSEL]] · 2026-05-24 4:49 PM**\nadded by chat\n')]);
    expect(sync.disk).toBe(saved);
  });

  it('merges again when the note changes between the refusal and the retry', async () => {
    const server = fakeServer('1\n2\n3\n');
    const sync = new NoteSync('n.md', '1\n2\n3\n');
    server.disk = '1\n2\n3\n4\n';
    let n = 0;
    server.beforeSave = () => {
      if (++n === 2) server.disk = '0\n1\n2\n3\n4\n';
    };
    await expect(sync.save('1\nTWO\n3\n')).resolves.toBe('0\n1\nTWO\n3\n4\n');
    expect(server.saves).toHaveLength(3);
  });

  it('runs saves one after another so each names the text before it', async () => {
    const server = fakeServer('x');
    const sync = new NoteSync('n.md', 'x');
    await Promise.all([sync.save('x1'), sync.save('x12')]);
    expect(server.saves.map((s) => s.base)).toEqual([sha('x'), sha('x1')]);
    expect(server.disk).toBe('x12');
  });

  it('reports a failed save and keeps its idea of the disk', async () => {
    transport.fetch = async () => new Response('disk full', { status: 500, statusText: 'Internal Server Error' });
    const sync = new NoteSync('n.md', 'x');
    await expect(sync.save('y')).rejects.toThrow('500 Internal Server Error');
    expect(sync.disk).toBe('x');
    expect(sync.busy).toBe(false);
  });

  it('restores a kept version on the same terms as a save', async () => {
    const kept = 'line one\r\ncafé\n';
    const cases = [
      // nothing changed on disk: one restore, the kept text byte-exactly
      { name: 'unchanged', onDisk: 'line one\r\ncafé\nappended\n', want: kept, routes: ['/note/restore'] },
      // changed meanwhile: the restore is refused, the kept text is merged with the change and saved
      { name: 'changed', onDisk: 'top\nline one\r\ncafé\nappended\n', want: 'top\nline one\r\ncafé\n', routes: ['/note/restore', '/note/save'] },
    ];
    for (const c of cases) {
      const loaded = 'line one\r\ncafé\nappended\n';
      const server = fakeServer(loaded, { v1: kept });
      server.disk = c.onDisk;
      const sync = new NoteSync('n.md', loaded);
      await expect(sync.restore('v1', kept), c.name).resolves.toBe(c.want);
      expect(server.disk, c.name).toBe(c.want);
      expect(sync.disk, c.name).toBe(c.want);
      expect(server.saves.map((s) => s.route), c.name).toEqual(c.routes);
      expect(server.saves[0].base, c.name).toBe(sha(loaded));
    }
  });
});
