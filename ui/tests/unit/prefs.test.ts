import { afterEach, describe, expect, it } from 'vitest';
import { isOnboarded, readKey, readPrefs, writePrefs, PREFS_KEY } from '../../src/lib/util/storage';
import { clampChatHeight, clampEntryHeight, firstRunChatHeight } from '../../src/lib/stores/layout.svelte';

function fakeStorage(initial: Record<string, string> = {}) {
  const m = new Map(Object.entries(initial));
  (globalThis as any).localStorage = {
    getItem: (k: string) => (m.has(k) ? m.get(k)! : null),
    setItem: (k: string, v: string) => void m.set(k, String(v)),
  };
  return m;
}

afterEach(() => {
  delete (globalThis as any).localStorage;
});

describe('stored layout preferences', () => {
  it('keeps only fields of the right type', () => {
    const cases = [
      { name: 'all good', raw: '{"chatOpen":true,"chatHeight":250,"entryHeight":90}', want: { chatOpen: true, chatHeight: 250, entryHeight: 90 } },
      { name: 'chatOpen as text', raw: '{"chatOpen":"true","chatHeight":250}', want: { chatHeight: 250 } },
      { name: 'not JSON', raw: '{chatOpen', want: {} },
      { name: 'not an object', raw: '42', want: {} },
      { name: 'heights as text', raw: '{"chatHeight":"250","entryHeight":null}', want: {} },
    ];
    for (const c of cases) {
      fakeStorage({ [PREFS_KEY]: c.raw });
      expect(readPrefs(), c.name).toEqual(c.want);
    }
  });

  it('writes the three fields and reads them back', () => {
    const m = fakeStorage();
    writePrefs({ chatOpen: false, chatHeight: 123, entryHeight: 77 });
    expect(JSON.parse(m.get(PREFS_KEY)!)).toEqual({ chatOpen: false, chatHeight: 123, entryHeight: 77 });
    expect(readPrefs()).toEqual({ chatOpen: false, chatHeight: 123, entryHeight: 77 });
  });

  it('treats a page without storage as onboarded with the welcome note opened', () => {
    (globalThis as any).localStorage = {
      getItem: () => {
        throw new Error('denied');
      },
    };
    expect(isOnboarded()).toBe(true);
    expect(readKey('ossel-welcome-opened', '1')).toBe('1');
    fakeStorage();
    expect(isOnboarded()).toBe(false);
  });
});

describe('sash bounds', () => {
  it('clamps the chat panel to 80 px … inner height − 200 px and the entry box to 60 … 320 px', () => {
    const cases = [
      { name: 'chat above the top', got: clampChatHeight(5000, 780), want: 580 },
      { name: 'chat below the minimum', got: clampChatHeight(10, 780), want: 80 },
      { name: 'chat in range', got: clampChatHeight(300, 780), want: 300 },
      { name: 'tiny window keeps the minimum', got: clampChatHeight(300, 250), want: 80 },
      { name: 'first run in the 780 px window leaves the view most of it', got: firstRunChatHeight(780), want: 195 },
      { name: 'first run in a tall window stops at 240', got: firstRunChatHeight(1400), want: 240 },
      { name: 'first run in a tiny window keeps the minimum', got: firstRunChatHeight(200), want: 80 },
      { name: 'entry too small', got: clampEntryHeight(10), want: 60 },
      { name: 'entry too big', got: clampEntryHeight(900), want: 320 },
    ];
    for (const c of cases) expect(c.got, c.name).toBe(c.want);
  });
});
