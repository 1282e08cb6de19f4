import { describe, expect, it } from 'vitest';
import { NavHistory } from '../../src/lib/stores/nav_history';
import { untitledPath } from '../../src/lib/stores/new_note';

describe('back and forward list', () => {
  // Each step: a visit ("+x"), "back" or "fwd", and what is current after it (undefined: nothing moved).
  const cases: { name: string; steps: [string, string | undefined][] }[] = [
    { name: 'back and forward along the visits', steps: [['+a', 'a'], ['+b', 'b'], ['+c', 'c'], ['back', 'b'], ['back', 'a'], ['fwd', 'b'], ['fwd', 'c']] },
    { name: 'nothing before the first or after the last', steps: [['back', undefined], ['+a', 'a'], ['back', undefined], ['fwd', undefined]] },
    { name: 'a visit after going back drops what lay ahead', steps: [['+a', 'a'], ['+b', 'b'], ['back', 'a'], ['+c', 'c'], ['fwd', undefined], ['back', 'a']] },
    { name: 'visiting the current place adds nothing', steps: [['+a', 'a'], ['+b', 'b'], ['+b', 'b'], ['back', 'a'], ['+a', 'a'], ['fwd', 'b']] },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const h = new NavHistory<string>((x, y) => x === y);
      for (const [step, want] of c.steps) {
        const got = step === 'back' ? h.back() : step === 'fwd' ? h.forward() : (h.visit(step.slice(1)), h.current);
        expect(got, step).toBe(want);
      }
    });
  }

  it('keeps only the newest places past its cap', () => {
    const h = new NavHistory<number>((x, y) => x === y, 3);
    for (const n of [1, 2, 3, 4, 5]) h.visit(n);
    expect([h.back(), h.back(), h.back()]).toEqual([4, 3, undefined]);
  });
});

describe('untitled note name', () => {
  const cases = [
    { name: 'free at the root', folder: '', taken: ['a.md'], want: 'Untitled.md' },
    { name: 'numbered when taken, letter case ignored', folder: '', taken: ['untitled.md', 'Untitled 2.md'], want: 'Untitled 3.md' },
    { name: 'in the folder; the same name elsewhere does not count', folder: 'Work', taken: ['Untitled.md'], want: 'Work/Untitled.md' },
  ];
  for (const c of cases) it(c.name, () => expect(untitledPath(c.folder, c.taken)).toBe(c.want));
});
