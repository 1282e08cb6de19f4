import { describe, expect, it } from 'vitest';
import { Loader } from '../../src/lib/stores/loader.svelte';

/** A promise the test settles by hand, in the order it chooses. */
function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

describe('latest request wins', () => {
  it('ignores replies and failures of loads started before the last one', async () => {
    const cases = [
      { name: 'old reply after the new one', oldFails: false, oldFirst: false },
      { name: 'old reply before the new one', oldFails: false, oldFirst: true },
      { name: 'old failure after the new reply', oldFails: true, oldFirst: false },
    ];
    for (const c of cases) {
      const l = new Loader<string[]>([]);
      const old = deferred<string[]>();
      const fresh = deferred<string[]>();
      const first = l.load(() => old.promise);
      const second = l.load(() => fresh.promise);
      const settleOld = () => (c.oldFails ? old.reject(new Error('gone')) : old.resolve(['old']));
      if (c.oldFirst) settleOld();
      fresh.resolve(['new']);
      if (!c.oldFirst) settleOld();
      await Promise.all([first, second]);
      expect({ data: l.data, loading: l.loading, error: l.error }, c.name).toEqual({ data: ['new'], loading: false, error: '' });
    }
  });

  it('drops the data at the start unless asked to keep it, and reports a failure of the last load', async () => {
    const l = new Loader<string[]>([]);
    await l.load(async () => ['a']);
    const kept = deferred<string[]>();
    const refreshing = l.load(() => kept.promise, { keep: true });
    expect([l.data, l.loading]).toEqual([['a'], true]);
    kept.reject(new Error('disk gone'));
    await refreshing;
    expect([l.data, l.loading]).toEqual([['a'], false]);
    expect(l.error).toContain('disk gone');
    const pending = deferred<string[]>();
    const fresh = l.load(() => pending.promise);
    expect([l.data, l.error]).toEqual([[], '']);
    l.clear();
    pending.resolve(['late']);
    await fresh;
    expect([l.data, l.loading]).toEqual([[], false]);
  });
});
