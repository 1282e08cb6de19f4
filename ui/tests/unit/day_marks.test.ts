import { describe, expect, it } from 'vitest';
import { datedNoteDays, minuteKey, nowLineIndex } from '../../src/lib/stores/day_marks';

describe('day marks', () => {
  it('reads the local minute as an item time', () => {
    expect(minuteKey(new Date(2026, 0, 5, 9, 7, 59))).toBe('2026-01-05T09:07');
  });

  it('puts the now line before the first timed item after now', () => {
    const at = (...w: (string | null)[]) => w.map((when) => ({ when }));
    const cases = [
      { name: 'between', items: at('2026-01-05T08:00', '2026-01-05T10:00', null), want: 1 },
      { name: 'the current minute is past', items: at('2026-01-05T09:07', '2026-01-05T09:08'), want: 1 },
      { name: 'all ahead', items: at('2026-01-05T10:00', null), want: 0 },
      { name: 'all past: after the timed ones, before the untimed', items: at('2026-01-05T08:00', null, null), want: 1 },
      { name: 'nothing timed', items: at(null), want: 0 },
      { name: 'space-separated time', items: at('2026-01-05 09:00', '2026-01-05 09:30'), want: 1 },
    ];
    for (const c of cases) expect(nowLineIndex(c.items, '2026-01-05T09:07'), c.name).toBe(c.want);
  });

  it('finds the days named by notes, leaving out System', () => {
    const days = datedNoteDays(['Dailies/2026-01-01.md', '2026-01-02.md', 'System/ChatLog/2026-01-03.md', 'x 2026-01-04.md', 'a/2026-01-05.MD']);
    expect([...days].sort()).toEqual(['2026-01-01', '2026-01-02', '2026-01-05']);
  });
});
