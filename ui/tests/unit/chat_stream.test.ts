import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LineReader, readLines, type ChatLine } from '../../src/lib/api/chat';
import { resetSidecarCache, transport } from '../../src/lib/api/sidecar';
import { chatStore, GREETING, retryableIndex, type Turn } from '../../src/lib/stores/chat.svelte';
import { nav } from '../../src/lib/stores/navigation.svelte';
import { layout } from '../../src/lib/stores/layout.svelte';
import { appEvents } from '../../src/lib/stores/app_events';
import { activeNote, type NoteSession } from '../../src/lib/stores/note_session.svelte';

const enc = new TextEncoder();

/** A body that hands out the given pieces one read at a time (no read-ahead); `before` runs before each piece. */
function body(pieces: (string | Uint8Array)[], before?: (i: number) => void): ReadableStream<Uint8Array> {
  let i = 0;
  return new ReadableStream({
    pull(c) {
      if (i >= pieces.length) return c.close();
      before?.(i);
      const p = pieces[i++];
      c.enqueue(typeof p === 'string' ? enc.encode(p) : p);
    },
  }, { highWaterMark: 0 });
}

async function collect(pieces: (string | Uint8Array)[]): Promise<ChatLine[]> {
  const out: ChatLine[] = [];
  await readLines(body(pieces), (l) => out.push(l));
  return out;
}

describe('stream-line reader', () => {
  it('joins a line split across reads and hands out each line once complete', async () => {
    expect(await collect(['{"type":"text","ch', 'unk":"he"}\n{"type":"te', 'xt","chunk":"llo"}\n'])).toEqual([
      { type: 'text', chunk: 'he' },
      { type: 'text', chunk: 'llo' },
    ]);
  });

  it('decodes a character whose UTF-8 bytes are split between reads', async () => {
    const bytes = enc.encode('{"type":"text","chunk":"é⏰"}\n');
    const cut = bytes.indexOf(0xa9); // second byte of é
    expect(await collect([bytes.slice(0, cut), bytes.slice(cut, cut + 2), bytes.slice(cut + 2)])).toEqual([
      { type: 'text', chunk: 'é⏰' },
    ]);
  });

  it('drops a last line without a line feed', async () => {
    expect(await collect(['{"type":"text","chunk":"a"}\n{"type":"text","chunk":"b"}'])).toEqual([
      { type: 'text', chunk: 'a' },
    ]);
  });

  it('skips blank lines, invalid JSON and values that are not objects', async () => {
    expect(await collect(['\n  \nnot json\n[1,2]\n"x"\n{"type":"tool","name":"remember"}\r\n{bad\n'])).toEqual([
      { type: 'tool', name: 'remember' },
    ]);
  });

  it('hands a line out before the rest of the body has arrived', () => {
    const r = new LineReader();
    expect(r.pushText('{"type":"text","chunk":"first"}\n{"type"')).toEqual([{ type: 'text', chunk: 'first' }]);
    expect(r.pushText(':"text","chunk":"second"}\n')).toEqual([{ type: 'text', chunk: 'second' }]);
  });
});

// ---- sendChat against a fake server ----

type Call = { url: string; init?: RequestInit };
let calls: Call[];
const realFetch = transport.fetch;
const realSleep = transport.sleep;

function serveChat(reply: (init?: RequestInit) => Response) {
  transport.fetch = async (url: string, init?: RequestInit) => {
    calls.push({ url, init });
    if (url.includes('/chat?') || url.endsWith('/chat')) return reply(init);
    if (url.includes('/upcoming')) return new Response('{"items":[]}', { status: 200 });
    if (url.includes('/chatlog')) return new Response('{"turns":[]}', { status: 200 });
    return new Response('{}', { status: 404, statusText: 'Not Found' });
  };
}

const ndjson = (...lines: object[]) => lines.map((l) => JSON.stringify(l) + '\n');
const sentBody = (c: Call) => JSON.parse(String(c.init?.body));

beforeEach(() => {
  calls = [];
  nav.reset();
  layout.reset();
  chatStore.reset();
  resetSidecarCache();
  transport.sleep = async () => undefined;
  (globalThis as any).webkit = { messageHandlers: { bridge: { postMessage: async () => 'http://127.0.0.1:5555' } } };
});

afterEach(() => {
  transport.fetch = realFetch;
  transport.sleep = realSleep;
  delete (globalThis as any).webkit;
});

describe('sendChat', () => {
  it('streams text and tools into one assistant turn and sends the history without tool operations', async () => {
    chatStore.turns.push({ role: 'assistant', content: 'earlier', toolOps: [{ name: 'remember', args: {}, result: 'ok' }] });
    serveChat(() => new Response(body(ndjson(
      { type: 'tool', name: 'append_to_note', args: { path: 'Ideas.md', content: 'x' }, result: 'Appended to: Ideas.md' },
      { type: 'text', chunk: 'added ' },
      { type: 'text', chunk: 'it. ' },
      { type: 'mystery', chunk: 'ignored' },
    ))));
    await chatStore.send('  add x to Ideas  ');
    const chat = calls.find((c) => c.url.endsWith('/chat'))!;
    expect(sentBody(chat)).toEqual({
      messages: [{ role: 'assistant', content: 'earlier' }, { role: 'user', content: 'add x to Ideas' }],
      activeNotePath: null,
    });
    expect(chatStore.turns.slice(1)).toEqual([
      { role: 'user', content: 'add x to Ideas' },
      {
        role: 'assistant', content: 'added it.',
        // A note change: its breadcrumb gets an entry in the undo list.
        toolOps: [{ name: 'append_to_note', args: { path: 'Ideas.md', content: 'x' }, result: 'Appended to: Ideas.md', undoKey: expect.any(Number) }],
      },
    ]);
    expect(chatStore.pending).toBeNull();
    expect(chatStore.busy).toBe(false);
  });

  it('shows the text so far while the reply streams, and navigates on search and open lines during it', async () => {
    const seen: { pending: string | null; view: string; search: string | null; note: string | null }[] = [];
    serveChat(() => new Response(body(ndjson(
      { type: 'text', chunk: 'Looking' },
      { type: 'tool', name: 'search_notes', args: { query: '  roadmap ' }, result: '2 hits' },
      { type: 'tool', name: 'open_inline_note', args: { path: 'Projects/Roadmap.md' }, result: 'opened' },
      { type: 'text', chunk: ' done' },
    ), (i) => seen.push({ pending: chatStore.pending, view: nav.view, search: nav.activeSearch, note: nav.activeNotePath }))));
    await chatStore.send('find the roadmap');
    expect(seen[1]).toEqual({ pending: 'Looking', view: 'browse', search: null, note: null });
    expect(seen[2]).toMatchObject({ view: 'search', search: 'roadmap' });
    expect(seen[3]).toMatchObject({ view: 'note', note: 'Projects/Roadmap.md' });
    expect(chatStore.turns.at(-1)!.content).toBe('Looking done');
  });

  it('a reply of tool lines only becomes a turn with operations and no text', async () => {
    serveChat(() => new Response(body(ndjson({ type: 'tool', name: 'remember', args: { note: 'x' }, result: 'Remembered' }))));
    await chatStore.send('remember that x');
    expect(chatStore.turns.at(-1)).toEqual({
      role: 'assistant', content: '', toolOps: [{ name: 'remember', args: { note: 'x' }, result: 'Remembered' }],
    });
  });

  it('a failed request keeps the user turn and adds the error turn', async () => {
    serveChat(() => new Response('boom', { status: 500, statusText: 'Internal Server Error' }));
    await chatStore.send('hello');
    expect(chatStore.turns).toEqual([
      { role: 'user', content: 'hello' },
      {
        role: 'assistant', content: '(error: Error: 500 Internal Server Error)', error: 'Error: 500 Internal Server Error', errorKind: 'failed', retry: 'hello',
        requestFailed: true,
      },
    ]);
    expect(chatStore.err).toBe('Error: 500 Internal Server Error');
    expect(chatStore.busy).toBe(false);
  });

  it('an error line is recorded while the text before it still becomes a turn that carries the error', async () => {
    serveChat(() => new Response(body(ndjson({ type: 'text', chunk: 'partial' }, { type: 'error', message: 'No API key set.', kind: 'needs_api_key' }))));
    await chatStore.send('hi');
    expect(chatStore.err).toBe('No API key set.');
    expect(chatStore.turns.at(-1)).toEqual({ role: 'assistant', content: 'partial', error: 'No API key set.', errorKind: 'needs_api_key', retry: 'hi' });
    expect(chatStore.setup).toBe('needs_api_key');
  });

  it('offers the setup card only for failures another service could fix', async () => {
    const cases: [string | undefined, string | null][] = [
      ['needs_sign_in', 'needs_sign_in'], ['unreachable', 'unreachable'], ['model_missing', 'model_missing'],
      ['timeout', null], ['failed', null], [undefined, null],
    ];
    for (const [kind, setup] of cases) {
      chatStore.reset();
      serveChat(() => new Response(body(ndjson({ type: 'error', message: 'no', ...(kind ? { kind } : {}) }))));
      await chatStore.send('hi');
      expect(chatStore.setup, String(kind)).toBe(setup);
    }
  });

  it('Stop ends a hanging reply at once, keeps what arrived, and Retry sends the same text again', async () => {
    let sent = 0;
    serveChat((init) => {
      sent++;
      if (sent > 1) return new Response(body(ndjson({ type: 'text', chunk: 'second answer' })));
      // A reply that says one thing and then hangs until the request is aborted.
      const stream = new ReadableStream<Uint8Array>({
        start(c) {
          c.enqueue(new TextEncoder().encode(JSON.stringify({ type: 'text', chunk: 'half' }) + '\n'));
          init?.signal?.addEventListener('abort', () => c.error(new DOMException('aborted', 'AbortError')));
        },
      });
      return new Response(stream);
    });
    const sending = chatStore.send('question');
    await vi.waitFor(() => expect(chatStore.pending).toBe('half'));
    expect(chatStore.busy).toBe(true);
    chatStore.stop();
    await sending;
    expect(chatStore.busy).toBe(false);
    expect(chatStore.err).toBeNull();
    expect(chatStore.turns).toEqual([
      { role: 'user', content: 'question' },
      { role: 'assistant', content: 'half', stopped: true, retry: 'question' },
    ]);
    await chatStore.retry(1);
    expect(chatStore.turns).toEqual([
      { role: 'user', content: 'question' },
      { role: 'assistant', content: 'second answer' },
    ]);
    // The retry sent the conversation without the stopped exchange.
    expect(sentBody(calls.filter((c) => c.url.endsWith('/chat'))[1]).messages).toEqual([{ role: 'user', content: 'question' }]);
  });

  it('keeps Retry on the failed question after the setup card\'s note, until the user asks something else', () => {
    const q: Turn = { role: 'user', content: 'when is lunch?' };
    const failed: Turn = { role: 'assistant', content: '', error: 'No API key set.', errorKind: 'needs_api_key', retry: 'when is lunch?' };
    const note: Turn = { role: 'assistant', content: 'Signed in.' };
    const cases: { name: string; turns: Turn[]; want: number }[] = [
      { name: 'failed reply last', turns: [q, failed], want: 1 },
      { name: 'setup note after it', turns: [q, failed, note], want: 1 },
      { name: 'a new question since', turns: [q, failed, note, { role: 'user', content: 'hi' }, { role: 'assistant', content: 'hello' }], want: -1 },
      { name: 'nothing failed', turns: [q, note], want: -1 },
      { name: 'empty log', turns: [], want: -1 },
    ];
    for (const c of cases) expect(retryableIndex(c.turns), c.name).toBe(c.want);
  });

  it('sends an image-only message with an empty text and clears the images', async () => {
    serveChat(() => new Response(body(ndjson({ type: 'text', chunk: 'nice' }))));
    chatStore.addPendingImages([{ name: 'a.png', dataUrl: 'data:image/png;base64,AAAA' }]);
    await chatStore.send('   ');
    const chat = calls.find((c) => c.url.endsWith('/chat'))!;
    expect(sentBody(chat).messages.at(-1)).toEqual({ role: 'user', content: '', images: ['data:image/png;base64,AAAA'] });
    expect(chatStore.pendingImages).toEqual([]);
    expect(chatStore.turns[0]).toEqual({ role: 'user', content: '' });
  });

  it('sends nothing for empty text without images, or while a reply is being read', async () => {
    serveChat(() => new Response(body([])));
    await chatStore.send('  ');
    chatStore.busy = true;
    await chatStore.send('second');
    expect(calls).toEqual([]);
    expect(chatStore.turns).toEqual([]);
  });

  it('names the open note only while the note view shows it', async () => {
    serveChat(() => new Response(body([])));
    nav.openNote('Plan.md');
    await chatStore.send('one');
    nav.setView('help');
    await chatStore.send('two');
    const sent = calls.filter((c) => c.url.endsWith('/chat')).map((c) => sentBody(c).activeNotePath);
    expect(sent).toEqual(['Plan.md', null]);
  });

  it('refreshes the upcoming list and the open day after reminder tools, not after others', async () => {
    const cases = [
      { name: 'set_reminder', refresh: true },
      { name: 'cancel_reminder', refresh: true },
      { name: 'complete_task', refresh: true },
      { name: 'create_note', refresh: false },
    ];
    for (const c of cases) {
      calls = [];
      let dayChanges = 0;
      const off = appEvents.on('day-changed', () => dayChanges++);
      serveChat(() => new Response(body(ndjson({ type: 'tool', name: c.name, args: {}, result: 'ok' }))));
      await chatStore.send(`use ${c.name}`);
      await new Promise((r) => setTimeout(r, 0));
      off();
      expect(calls.some((x) => x.url.includes('/upcoming')), c.name).toBe(c.refresh);
      expect(dayChanges, c.name).toBe(c.refresh ? 1 : 0);
    }
  });

  it('after a write, saves the open note\'s waiting edit before showing the note as it is on disk', async () => {
    const order: string[] = [];
    activeNote.current = {
      flush: async () => void order.push('flush'),
      checkDisk: async () => void order.push('recheck'),
    } as unknown as NoteSession;
    nav.openNote('Plan.md');
    serveChat(() => new Response(body(ndjson({ type: 'tool', name: 'append_to_note', args: { path: 'Plan.md' }, result: 'ok' }))));
    await chatStore.send('add a line here');
    await new Promise((r) => setTimeout(r, 0));
    serveChat(() => new Response(body(ndjson({ type: 'tool', name: 'read_note', args: { path: 'Plan.md' }, result: 'ok' }))));
    await chatStore.send('read it');
    await new Promise((r) => setTimeout(r, 0));
    activeNote.current = null;
    expect(order).toEqual(['flush', 'recheck']);
  });

  it('follows the open note when the assistant moves it', async () => {
    nav.openNote('Old.md');
    serveChat(() => new Response(body(ndjson({ type: 'tool', name: 'move_note', args: { src: 'Old.md', dst: 'Archive/Old.md' }, result: 'moved' }))));
    await chatStore.send('archive this');
    expect(nav.activeNotePath).toBe('Archive/Old.md');
  });
});

describe('chat log and greeting', () => {
  it('adds the greeting only to an empty log, whether asked before or after loading', async () => {
    const cases = [
      { name: 'asked before, empty log', turns: [], askFirst: true, greeted: true },
      { name: 'asked after, empty log', turns: [], askFirst: false, greeted: true },
      { name: 'asked before, log has turns', turns: [{ role: 'user', content: 'hi' }], askFirst: true, greeted: false },
    ];
    for (const c of cases) {
      chatStore.reset();
      transport.fetch = async () => new Response(JSON.stringify({ turns: c.turns }), { status: 200 });
      if (c.askFirst) chatStore.requestGreeting();
      await chatStore.load();
      if (!c.askFirst) chatStore.requestGreeting();
      const greetings = chatStore.turns.filter((t) => t.content === GREETING).length;
      expect(greetings, c.name).toBe(c.greeted ? 1 : 0);
      expect(chatStore.loaded, c.name).toBe(true);
    }
  });

  it('a failed load leaves an empty log and records the error', async () => {
    transport.fetch = async () => new Response('', { status: 503, statusText: 'Service Unavailable' });
    await chatStore.load();
    expect(chatStore.turns).toEqual([]);
    expect(chatStore.err).toBe('Error: 503 Service Unavailable');
    expect(chatStore.loaded).toBe(true);
  });
});
