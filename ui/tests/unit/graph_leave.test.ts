import { beforeEach, describe, expect, it } from 'vitest';
import { nav } from '../../src/lib/stores/navigation.svelte';
import { onLeave } from '../../src/lib/graph/leave_watch';

beforeEach(() => nav.reset());

describe('leaving the graph view', () => {
  const leaves: { name: string; leave: () => void }[] = [
    { name: 'another view', leave: () => nav.setView('calendar') },
    { name: 'an overlay', leave: () => nav.setView('help') },
    { name: 'a note', leave: () => nav.openNote('A.md') },
    { name: 'a tag', leave: () => nav.openTag('x') },
    { name: 'a day', leave: () => nav.openDay('2026-05-19') },
    { name: 'a folder', leave: () => nav.setBrowsePath('A') },
    { name: 'a direct assignment', leave: () => (nav.view = 'media') },
  ];
  for (const c of leaves) {
    it(`releases at once, and once, for ${c.name}`, () => {
      nav.setView('graph');
      const calls: string[] = [];
      onLeave(() => calls.push(nav.view));
      c.leave();
      // Synchronously: no microtask has run yet.
      expect(calls).toEqual([nav.view]);
      nav.setView('graph');
      nav.setView('calendar');
      expect(calls).toHaveLength(1);
    });
  }

  it('stays quiet while the graph stays shown, and after the watch is cancelled', () => {
    nav.setView('graph');
    let calls = 0;
    const cancel = onLeave(() => calls++);
    nav.setView('graph');
    nav.view = 'graph';
    expect(calls).toBe(0);
    cancel();
    nav.setView('calendar');
    expect(calls).toBe(0);
  });

  it('lets each of two watches go, the first releasing while the second is called', () => {
    nav.setView('graph');
    const calls: string[] = [];
    onLeave(() => calls.push('first'));
    onLeave(() => calls.push('second'));
    nav.setView('media');
    expect(calls).toEqual(['first', 'second']);
  });
});
