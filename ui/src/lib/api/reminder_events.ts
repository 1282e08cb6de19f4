// The reminder event stream: a server-sent event parser and a reader that reconnects with back-off
// and asks only for events newer than the last one it handed on.
import { sidecarFetch, sidecarUrl, statusError, transport } from './sidecar';
import { jsonObject } from '../util/json';

export type ReminderEvent = {
  kind?: unknown; rid?: unknown; text?: unknown; at?: unknown; scheduled_at?: unknown; paths?: unknown; folders?: unknown;
};

/** What a "vault" event names: changed paths and folders whose listing changed; non-text entries are dropped. */
export function vaultChange(ev: ReminderEvent): { paths: string[]; folders: string[] } {
  const texts = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
  return { paths: texts(ev.paths), folders: texts(ev.folders) };
}

export const BACKOFF_START_MS = 500;
export const BACKOFF_MAX_MS = 10000;

/** The wait after the one given: doubled, at most 10 s. */
export function nextBackoff(ms: number): number {
  return Math.min(ms * 2, BACKOFF_MAX_MS);
}

/**
 * Splits decoded text into events at blank lines; each "data:" line of an event carries one JSON object.
 * Empty or unparsable payloads and every other line (keep-alive comments) are skipped.
 */
export class EventParser {
  private rest = '';

  push(text: string): ReminderEvent[] {
    const blocks = (this.rest + text).split('\n\n');
    this.rest = blocks.pop() ?? '';
    const out: ReminderEvent[] = [];
    for (const block of blocks) {
      for (const line of block.split('\n')) {
        const v = line.startsWith('data:') ? jsonObject(line.slice(5).trim()) : null;
        if (v) out.push(v);
      }
    }
    return out;
  }
}

/** The time an event carries, which later connections pass as `since`. */
function eventTime(ev: ReminderEvent): string {
  if (ev.kind === 'fire' && typeof ev.at === 'string') return ev.at;
  if (ev.kind === 'missed' && typeof ev.scheduled_at === 'string') return ev.scheduled_at;
  return '';
}

/** Reader state for the life of the page; `lastSeen` survives reconnects. */
export const readerState = { running: false, stopped: false, backoff: BACKOFF_START_MS, lastSeen: '' };

let generation = 0;
let controller: AbortController | null = null;

/** Where the last event time is kept beyond the page, so a reload is not told of events again. */
export type SeenStore = { load: () => string; save: (time: string) => void };

let seenStore: SeenStore | null = null;

/**
 * Starts the reader once; a second start while it runs does nothing. Answers the stop operation.
 * With `seen`, the first connection asks only for events after the time it holds.
 */
export function startEventReader(onEvent: (ev: ReminderEvent) => void, seen?: SeenStore): () => void {
  if (!readerState.running) {
    readerState.running = true;
    readerState.stopped = false;
    seenStore = seen ?? null;
    if (seenStore) {
      const kept = seenStore.load();
      if (kept > readerState.lastSeen) readerState.lastSeen = kept;
    }
    void readLoop(++generation, onEvent);
  }
  return stopEventReader;
}

/** Stops the reader (ending an open stream); a later start begins anew. */
export function stopEventReader(): void {
  readerState.stopped = true;
  readerState.running = false;
  generation++;
  controller?.abort();
  controller = null;
}

/** Forgets everything (tests). */
export function resetEventReader(): void {
  stopEventReader();
  seenStore = null;
  Object.assign(readerState, { running: false, stopped: false, backoff: BACKOFF_START_MS, lastSeen: '' });
}

async function readLoop(gen: number, onEvent: (ev: ReminderEvent) => void): Promise<void> {
  const live = () => gen === generation && !readerState.stopped;
  while (live()) {
    try {
      await readOnce(live, onEvent);
    } catch {
      // unreachable server, failure status, or a broken stream: wait and connect again
    }
    if (!live()) break;
    const wait = readerState.backoff;
    readerState.backoff = nextBackoff(wait);
    await transport.sleep(wait);
  }
}

async function readOnce(live: () => boolean, onEvent: (ev: ReminderEvent) => void): Promise<void> {
  const base = await sidecarUrl();
  const since = readerState.lastSeen ? `?since=${encodeURIComponent(readerState.lastSeen)}` : '';
  const ctl = new AbortController();
  controller = ctl;
  const res = await sidecarFetch(`${base}/reminders/events${since}`, { signal: ctl.signal });
  if (!res.ok || !res.body) {
    await res.body?.cancel().catch(() => undefined);
    throw statusError(res);
  }
  readerState.backoff = BACKOFF_START_MS;
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  const parser = new EventParser();
  try {
    while (live()) {
      const { value, done } = await reader.read();
      if (done) return;
      for (const ev of parser.push(decoder.decode(value, { stream: true }))) {
        if (!live()) return;
        const t = eventTime(ev);
        if (t > readerState.lastSeen) {
          readerState.lastSeen = t;
          seenStore?.save(t);
        }
        try {
          onEvent(ev);
        } catch (e) {
          console.warn('[ossel] reminder event failed:', e);
        }
      }
    }
  } finally {
    await reader.cancel().catch(() => undefined);
  }
}
