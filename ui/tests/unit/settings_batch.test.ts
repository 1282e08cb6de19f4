import { describe, expect, it } from 'vitest';
import { SAVE_DELAY_MS, SettingsBatch, type Timers } from '../../src/lib/views/settings_batch.svelte';
import type { Settings, SettingsChange } from '../../src/lib/api/settings';

/** A hand-driven clock: `advance` fires what is due. */
function fakeTimers() {
  let now = 0;
  let seq = 0;
  const due = new Map<number, { at: number; fn: () => void }>();
  const timers: Timers = {
    set: (fn, ms) => {
      due.set(++seq, { at: now + ms, fn });
      return seq;
    },
    clear: (h) => void due.delete(h as number),
  };
  const advance = async (ms: number) => {
    now += ms;
    for (const [k, t] of [...due]) if (t.at <= now) {
      due.delete(k);
      t.fn();
    }
    await new Promise((r) => setTimeout(r, 0));
  };
  return { timers, advance };
}

function setup(fail: (n: number) => string | null = () => null) {
  const sent: SettingsChange[] = [];
  const saved: Settings[] = [];
  const clock = fakeTimers();
  const batch = new SettingsBatch(
    async (change) => {
      sent.push({ ...change });
      const why = fail(sent.length);
      if (why) throw new Error(why);
      return { ...change } as unknown as Settings;
    },
    (r) => saved.push(r),
    (e) => `Error: ${(e as Error).message}`,
    clock.timers,
  );
  return { batch, sent, saved, ...clock };
}

describe('settings batching', () => {
  it('typing sends one request 600 ms after the last keystroke with only that field', async () => {
    const { batch, sent, advance } = setup();
    for (const text of ['/a', '/ab', '/abc']) {
      batch.queue('notes_folder', text);
      await advance(SAVE_DELAY_MS - 1);
    }
    expect(sent).toEqual([]);
    expect(batch.state).toBe('pending');
    await advance(1);
    expect(sent).toEqual([{ notes_folder: '/abc' }]);
    expect(batch.state).toBe('idle');
  });

  it('two fields changed within the pause go together', async () => {
    const { batch, sent, saved, advance } = setup();
    batch.queue('theme', 'light');
    await advance(300);
    batch.queue('font_family', 'Georgia');
    await advance(SAVE_DELAY_MS);
    expect(sent).toEqual([{ theme: 'light', font_family: 'Georgia' }]);
    expect(saved).toHaveLength(1);
  });

  it('a failure keeps its text, is not retried, and the next change sends only newer fields', async () => {
    const { batch, sent, advance } = setup((n) => (n === 1 ? '500 Internal Server Error' : null));
    batch.queue('text_size', 15);
    await advance(SAVE_DELAY_MS);
    expect(batch.state).toBe('error');
    expect(batch.error).toBe('Error: 500 Internal Server Error');
    await advance(10 * SAVE_DELAY_MS);
    expect(sent).toHaveLength(1);
    batch.queue('checkins', true);
    await advance(SAVE_DELAY_MS);
    expect(sent[1]).toEqual({ checkins: true });
    expect(batch.state).toBe('idle');
  });

  it('flush sends what waits at once and does nothing when nothing waits', async () => {
    const { batch, sent, advance } = setup();
    await batch.flush();
    expect(sent).toEqual([]);
    batch.queue('attachments_folder', 'Pictures');
    await batch.flush();
    expect(sent).toEqual([{ attachments_folder: 'Pictures' }]);
    await advance(SAVE_DELAY_MS);
    expect(sent).toHaveLength(1);
  });
});
