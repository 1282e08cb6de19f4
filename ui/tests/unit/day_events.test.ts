import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  BACKOFF_START_MS, EventParser, nextBackoff, readerState, resetEventReader, startEventReader, stopEventReader,
  type ReminderEvent, type SeenStore,
} from '../../src/lib/api/reminder_events';
import { resetSidecarCache, transport } from '../../src/lib/api/sidecar';
import { notifyOs } from '../../src/lib/api/notify';
import { TOAST_LIFE_MS, toastStore, toastTimer } from '../../src/lib/stores/toast.svelte';
import { handleReminderEvent } from '../../src/lib/stores/reminders';
import { chatStore } from '../../src/lib/stores/chat.svelte';

const enc = new TextEncoder();

describe('event-stream parser', () => {
  it('reads data lines of complete events, across reads, skipping comments and bad payloads', () => {
    const p = new EventParser();
    expect(p.push('data: {"kind": "open"}\n\n: keepalive\n\ndata: {"kind": "fire", "rid": "ab')).toEqual([{ kind: 'open' }]);
    expect(p.push('12cd34", "text": "stretch", "at": "2026-05-21T10:00:02"}\n')).toEqual([]);
    expect(p.push('\ndata:\n\ndata: not json\n\nevent: x\ndata:{"kind":"expire","rid":"ab12cd34"}\n\n')).toEqual([
      { kind: 'fire', rid: 'ab12cd34', text: 'stretch', at: '2026-05-21T10:00:02' },
      { kind: 'expire', rid: 'ab12cd34' },
    ]);
  });
});

describe('reader back-off', () => {
  it('doubles from 500 ms up to 10 s', () => {
    const seq = [BACKOFF_START_MS];
    while (seq.length < 8) seq.push(nextBackoff(seq.at(-1)!));
    expect(seq).toEqual([500, 1000, 2000, 4000, 8000, 10000, 10000, 10000]);
  });
});

describe('reader loop', () => {
  const realFetch = transport.fetch;
  const realSleep = transport.sleep;
  let urls: string[];
  let auths: (string | undefined)[];
  let waits: number[];

  /** A stream that sends `text` and then ends (the server went away). */
  const stream = (text: string) => new Response(new ReadableStream({
    start(c) {
      c.enqueue(enc.encode(text));
      c.close();
    },
  }), { status: 200 });

  beforeEach(() => {
    urls = [];
    waits = [];
    resetEventReader();
    resetSidecarCache();
    auths = [];
    (globalThis as any).webkit = {
      messageHandlers: {
        bridge: { postMessage: async (m: { cmd: string }) => (m.cmd === 'get_sidecar_token' ? 'tok3n' : 'http://127.0.0.1:5555') },
      },
    };
    transport.sleep = async (ms: number) => void waits.push(ms);
  });

  afterEach(() => {
    stopEventReader();
    transport.fetch = realFetch;
    transport.sleep = realSleep;
    delete (globalThis as any).webkit;
  });

  /** Runs the reader against `replies` (one per connection attempt) and stops it after the last. */
  async function run(replies: (() => Response)[], seen?: SeenStore): Promise<ReminderEvent[]> {
    const got: ReminderEvent[] = [];
    let done!: () => void;
    const finished = new Promise<void>((r) => (done = r));
    transport.fetch = async (url: string, init?: RequestInit) => {
      urls.push(url);
      auths.push((init?.headers as Record<string, string> | undefined)?.authorization);
      const reply = replies[urls.length - 1];
      if (urls.length === replies.length) {
        queueMicrotask(() => {
          stopEventReader();
          done();
        });
      }
      return reply();
    };
    startEventReader((ev) => got.push(ev), seen);
    await finished;
    return got;
  }

  it('backs off 500 ms, 1 s, 2 s, 4 s, 8 s and then every 10 s while the server cannot be reached', async () => {
    const down = () => {
      throw new TypeError('Failed to fetch');
    };
    await run(Array.from({ length: 8 }, () => down));
    expect(waits).toEqual([500, 1000, 2000, 4000, 8000, 10000, 10000]);
  });

  it('treats a failure status like an unreachable server, and starts again at 500 ms after a connect', async () => {
    await run([
      () => new Response('{}', { status: 503, statusText: 'Service Unavailable' }),
      () => new Response('{}', { status: 503, statusText: 'Service Unavailable' }),
      () => stream('data: {"kind": "open"}\n\n'),
      () => stream(''),
    ]);
    expect(waits).toEqual([500, 1000, 500]);
  });

  it('reconnects with since set to the newest event time it handed on', async () => {
    const got = await run([
      () => stream('data: {"kind": "open"}\n\n'),
      () => stream(
        'data: {"kind": "open"}\n\n'
        + 'data: {"kind": "missed", "rid": "m1", "text": "call", "scheduled_at": "2026-05-21T08:00:00"}\n\n'
        + 'data: {"kind": "fire", "rid": "f1", "text": "stretch", "at": "2026-05-21T10:00:02"}\n\n'
        + 'data: {"kind": "fire", "rid": "f0", "text": "older replay", "at": "2026-05-21T09:00:00"}\n\n',
      ),
      () => stream('data: {"kind": "open"}\n\n'),
    ]);
    expect(urls).toEqual([
      'http://127.0.0.1:5555/reminders/events',
      'http://127.0.0.1:5555/reminders/events',
      'http://127.0.0.1:5555/reminders/events?since=2026-05-21T10%3A00%3A02',
    ]);
    expect(auths).toEqual(Array(3).fill('Bearer tok3n'));
    expect(readerState.lastSeen).toBe('2026-05-21T10:00:02');
    expect(got.map((e) => e.kind)).toEqual(['open', 'open', 'missed', 'fire', 'fire']);
  });

  it('starts after the time kept from an earlier page, and keeps each newer time', async () => {
    const saved: string[] = [];
    const seen: SeenStore = { load: () => '2026-05-21T10:00:02', save: (t) => void saved.push(t) };
    await run([
      () => stream(
        'data: {"kind": "open"}\n\n'
        + 'data: {"kind": "fire", "rid": "f1", "text": "same second, already seen", "at": "2026-05-21T10:00:02"}\n\n'
        + 'data: {"kind": "fire", "rid": "f2", "text": "new", "at": "2026-05-21T11:30:00"}\n\n',
      ),
      () => stream('data: {"kind": "open"}\n\n'),
    ], seen);
    expect(urls).toEqual([
      'http://127.0.0.1:5555/reminders/events?since=2026-05-21T10%3A00%3A02',
      'http://127.0.0.1:5555/reminders/events?since=2026-05-21T11%3A30%3A00',
    ]);
    expect(saved).toEqual(['2026-05-21T11:30:00']);
  });

  it('a second start while running does nothing', async () => {
    let connects = 0;
    transport.fetch = () => {
      connects++;
      return new Promise<Response>(() => undefined);
    };
    startEventReader(() => undefined);
    startEventReader(() => undefined);
    await new Promise((r) => setTimeout(r, 0));
    expect(connects).toBe(1);
  });
});

describe('toasts', () => {
  let timers: { fn: () => void; ms: number }[];
  const realSet = toastTimer.set;

  beforeEach(() => {
    timers = [];
    toastStore.toasts = [];
    toastTimer.set = (fn, ms) => timers.push({ fn, ms });
  });
  afterEach(() => {
    toastTimer.set = realSet;
  });

  it('replaces a toast of the same id and lets the earlier timer end the newer toast', () => {
    toastStore.push({ id: 'a', text: 'first', variant: 'fire' });
    toastStore.push({ id: 'b', text: 'other', variant: 'missed' });
    toastStore.push({ id: 'a', text: 'again', variant: 'fire' });
    expect(toastStore.toasts.map((t) => `${t.id}:${t.text}`)).toEqual(['b:other', 'a:again']);
    expect(timers.map((t) => t.ms)).toEqual([TOAST_LIFE_MS, TOAST_LIFE_MS, TOAST_LIFE_MS]);
    timers[0].fn();
    expect(toastStore.toasts.map((t) => t.id)).toEqual(['b']);
    timers[2].fn();
    expect(toastStore.toasts.map((t) => t.id)).toEqual(['b']);
    toastStore.dismiss('b');
    expect(toastStore.toasts).toEqual([]);
  });
});

describe('reminder events in the interface', () => {
  let shown: { title: string; body: string }[];
  let asked: number;
  let permission: NotificationPermission;
  const realFetch = transport.fetch;

  beforeEach(() => {
    shown = [];
    asked = 0;
    permission = 'granted';
    chatStore.reset();
    toastStore.toasts = [];
    resetSidecarCache();
    (globalThis as any).webkit = { messageHandlers: { bridge: { postMessage: async () => 'http://127.0.0.1:5555' } } };
    transport.fetch = async () => new Response('{"items":[]}', { status: 200 });
    (globalThis as any).Notification = class {
      static get permission() {
        return permission;
      }
      static async requestPermission() {
        asked++;
        permission = grantOnAsk;
        return permission;
      }
      constructor(title: string, opts: { body: string }) {
        shown.push({ title, body: opts.body });
      }
    };
  });
  let grantOnAsk: NotificationPermission = 'granted';

  afterEach(() => {
    transport.fetch = realFetch;
    delete (globalThis as any).Notification;
    delete (globalThis as any).webkit;
  });

  it('a fire event shows a toast, a chat line and a notification; a missed one no notification', async () => {
    handleReminderEvent({ kind: 'fire', rid: 'r1', text: 'stretch', at: '2026-05-21T10:00:00' });
    handleReminderEvent({ kind: 'missed', rid: 'r2', text: 'call mom', scheduled_at: '2026-05-21T08:00:00' });
    handleReminderEvent({ kind: 'mystery', rid: 'r3', text: 'no' });
    await new Promise((r) => setTimeout(r, 0));
    expect(toastStore.toasts).toEqual([
      { id: 'r1', text: 'stretch', variant: 'fire' },
      { id: 'r2', text: 'call mom', variant: 'missed' },
    ]);
    expect(chatStore.turns).toEqual([
      { role: 'assistant', content: '⏰ stretch' },
      { role: 'assistant', content: '⏰ missed reminder — call mom' },
    ]);
    expect(shown).toEqual([{ title: 'OSSEL reminder', body: 'stretch' }]);
  });

  it('asks for permission when undecided and shows nothing once denied', async () => {
    const cases: { name: string; start: NotificationPermission; onAsk: NotificationPermission; asks: number; shows: number }[] = [
      { name: 'granted', start: 'granted', onAsk: 'granted', asks: 0, shows: 1 },
      { name: 'undecided, then granted', start: 'default', onAsk: 'granted', asks: 1, shows: 1 },
      { name: 'undecided, then refused', start: 'default', onAsk: 'denied', asks: 1, shows: 0 },
      { name: 'denied', start: 'denied', onAsk: 'granted', asks: 0, shows: 0 },
    ];
    for (const c of cases) {
      shown = [];
      asked = 0;
      permission = c.start;
      grantOnAsk = c.onAsk;
      await notifyOs('OSSEL reminder', 'x');
      expect(asked, c.name).toBe(c.asks);
      expect(shown.length, c.name).toBe(c.shows);
    }
  });
});
