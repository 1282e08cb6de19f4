// @vitest-environment happy-dom
// How the chat log shows failed and stopped turns: the turn's flags decide, never its text.
import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import ChatLog from '../../src/lib/components/ChatLog.svelte';
import { resetSidecarCache, transport } from '../../src/lib/api/sidecar';
import { chatStore, type Turn } from '../../src/lib/stores/chat.svelte';

const realFetch = transport.fetch;
afterEach(() => {
  transport.fetch = realFetch;
  chatStore.reset();
  delete (globalThis as any).webkit;
});

/** The log drawn for `turns`: per turn, its shown text, error line and whether Retry shows. */
function shown(turns: Turn[]): { text: string | null; error: string | null; retry: boolean }[] {
  resetSidecarCache();
  // The setup check asks the settings once; it finds nothing to set up.
  (globalThis as any).webkit = { messageHandlers: { bridge: { postMessage: async () => 'http://127.0.0.1:1' } } };
  transport.fetch = async () => new Response(JSON.stringify({ provider: 'local' }), { status: 200, headers: { 'content-type': 'application/json' } });
  chatStore.reset();
  chatStore.loaded = true;
  chatStore.turns = turns;
  const target = document.createElement('div');
  document.body.appendChild(target);
  const log = mount(ChatLog, { target });
  flushSync();
  const out = [...target.querySelectorAll('.turn')].map((el) => ({
    text: el.querySelector('.text')?.textContent ?? null,
    error: el.querySelector('.turn-error')?.textContent ?? null,
    retry: el.querySelector('.retry') !== null,
  }));
  unmount(log);
  target.remove();
  return out;
}

describe('failed turns in the log', () => {
  it('says a failed request once and keeps the text of a reply that failed midway', () => {
    const cases: { name: string; turn: Turn; want: { text: string | null; error: string | null; retry: boolean } }[] = [
      {
        name: 'request failed: its text is the error, shown once',
        turn: { role: 'assistant', content: '(error: boom)', error: 'boom', errorKind: 'failed', retry: 'hi', requestFailed: true },
        want: { text: null, error: 'boom', retry: true },
      },
      {
        name: 'reply failed midway with text that reads like an error: the text stays',
        turn: { role: 'assistant', content: '(error: boom)', error: 'boom', errorKind: 'failed', retry: 'hi' },
        want: { text: '(error: boom)', error: 'boom', retry: true },
      },
      {
        name: 'reply failed midway with partial text',
        turn: { role: 'assistant', content: 'partial', error: 'No API key set.', errorKind: 'needs_api_key', retry: 'hi' },
        want: { text: 'partial', error: 'No API key set.', retry: true },
      },
      {
        name: 'a plain reply',
        turn: { role: 'assistant', content: 'fine' },
        want: { text: 'fine', error: null, retry: false },
      },
    ];
    for (const c of cases) {
      const got = shown([{ role: 'user', content: 'hi' }, c.turn]);
      expect(got[0], c.name).toEqual({ text: 'hi', error: null, retry: false });
      expect(got[1], c.name).toEqual(c.want);
    }
  });
});
