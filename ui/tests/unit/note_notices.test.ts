// @vitest-environment happy-dom
// The note view's two notices come from the server's replies: a note that is not valid UTF-8 opens
// read-only and nothing typed into it is saved; a save whose version could not be kept says so
// until a later save keeps one again.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { resetSidecarCache, transport } from '../../src/lib/api/sidecar';
import { NoteSession } from '../../src/lib/stores/note_session.svelte';

const realFetch = transport.fetch;

/** Answers GET /note with `note` and each POST /note/save with the next of `saveReplies`. */
function fakeServer(note: Record<string, unknown>, saveReplies: Record<string, unknown>[]) {
  const saves: unknown[] = [];
  transport.fetch = async (url: string, init?: RequestInit) => {
    const path = new URL(url).pathname;
    if (path === '/note') return new Response(JSON.stringify(note), { status: 200 });
    if (path === '/note/backlinks') return new Response(JSON.stringify({ backlinks: [] }), { status: 200 });
    if (path === '/note/save') {
      saves.push(JSON.parse(String(init?.body)));
      return new Response(JSON.stringify(saveReplies.shift() ?? { saved: true }), { status: 200 });
    }
    return new Response(JSON.stringify({ detail: 'Not Found' }), { status: 404 });
  };
  return saves;
}

beforeEach(() => {
  resetSidecarCache();
  (globalThis as any).webkit = { messageHandlers: { bridge: { postMessage: async () => 'http://127.0.0.1:1' } } };
});
afterEach(() => {
  transport.fetch = realFetch;
  delete (globalThis as any).webkit;
});

describe('note notices', () => {
  it('opens a note that is not UTF-8 read-only and never saves it', async () => {
    const notice = 'This note is not valid UTF-8: its bad bytes are shown as \uFFFD and it opens read-only.';
    const saves = fakeServer({ path: 'l.md', content: 'caf\uFFFD\n', read_only: true, notice }, []);
    const s = new NoteSession();
    await s.open('l.md');
    expect(s.readOnly).toBe(notice);
    const shown = s.body;
    expect(shown).toContain('caf\uFFFD');
    s.edit('typed over\n');
    await s.flush();
    expect(saves).toEqual([]);
    expect(s.body).toBe(shown);
  });

  it('shows "history paused" while saves answer it and drops it once one does not', async () => {
    const saves = fakeServer({ path: 'n.md', content: 'one\n' }, [
      { path: 'n.md', saved: true, history_paused: 'No space left on device' },
      { path: 'n.md', saved: true },
    ]);
    const s = new NoteSession();
    await s.open('n.md');
    expect(s.readOnly).toBe('');
    s.edit('two\n');
    await s.flush();
    expect(s.historyPaused).toBe('No space left on device');
    s.edit('three\n');
    await s.flush();
    expect(s.historyPaused).toBe('');
    // Both edits were saved: the notice never stops a save.
    expect(saves.map((b: any) => b.content.endsWith('two\n') || b.content.endsWith('three\n'))).toEqual([true, true]);
  });
});
