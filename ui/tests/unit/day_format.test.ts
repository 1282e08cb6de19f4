import { describe, expect, it } from 'vitest';
import {
  clockOf, leadingCells, orderDayItems, relativeDayLabel, type DayItem,
} from '../../src/lib/text/day_format';

describe('clock', () => {
  it('writes the 12-hour clock in US English and nothing for unreadable values', () => {
    const cases: [string | null, string][] = [
      ['2026-05-24T18:30', '6:30 PM'],
      ['2026-05-24T00:05', '12:05 AM'],
      ['2026-05-24T12:00', '12:00 PM'],
      ['2026-05-24T09:07:00', '9:07 AM'],
      ['2026-05-24', ''],
      ['2026-05-24T25:00', ''],
      ['', ''],
      [null, ''],
    ];
    for (const [when, want] of cases) expect(clockOf(when), String(when)).toBe(want);
  });
});

describe('relative day label', () => {
  // Thursday 21 May 2026, mid-morning
  const today = new Date(2026, 4, 21, 10, 15);
  it('names today by clock, tomorrow, the week by weekday and later or past days by date', () => {
    const cases: { name: string; when: string | null; date: string; want: string }[] = [
      { name: 'today timed', when: '2026-05-21T18:30', date: '2026-05-21', want: '6:30 PM' },
      { name: 'today untimed', when: null, date: '2026-05-21', want: '' },
      { name: 'tomorrow 9:00', when: '2026-05-22T09:00', date: '2026-05-22', want: 'Tomorrow 9:00 AM' },
      { name: 'tomorrow untimed', when: null, date: '2026-05-22', want: 'Tomorrow' },
      { name: 'two days', when: '2026-05-23T07:00', date: '2026-05-23', want: 'Sat 7:00 AM' },
      { name: 'six days', when: null, date: '2026-05-27', want: 'Wed' },
      { name: 'a week', when: '2026-05-28T08:00', date: '2026-05-28', want: 'May 28 8:00 AM' },
      { name: 'past', when: '2026-05-20T08:00', date: '2026-05-20', want: 'May 20 8:00 AM' },
      { name: 'next month', when: null, date: '2026-06-02', want: 'Jun 2' },
      { name: 'unreadable date, timed', when: '2026-05-21T18:30', date: 'soon', want: '6:30 PM' },
      { name: 'unreadable date, untimed', when: null, date: 'soon', want: 'soon' },
    ];
    for (const c of cases) expect(relativeDayLabel(c.when, c.date, today), c.name).toBe(c.want);
  });

  it('counts calendar days across a daylight-saving change', () => {
    const saved = process.env.TZ;
    process.env.TZ = 'Europe/Berlin';
    try {
      // clocks go forward on 29 March 2026 and back on 25 October: those days have 23 and 25 hours
      expect(relativeDayLabel('2026-03-30T09:00', '2026-03-30', new Date(2026, 2, 29, 0, 10))).toBe('Tomorrow 9:00 AM');
      expect(relativeDayLabel(null, '2026-10-26', new Date(2026, 9, 25, 23, 50))).toBe('Tomorrow');
      expect(relativeDayLabel(null, '2026-04-04', new Date(2026, 2, 29, 0, 10))).toBe('Sat');
    } finally {
      if (saved === undefined) delete process.env.TZ;
      else process.env.TZ = saved;
    }
  });
});

describe('calendar grid', () => {
  it('leaves one empty cell per weekday before the 1st, weeks starting on Monday', () => {
    // 2026: June starts on Monday, Sep Tue, Apr Wed, Jan Thu, May Fri, Aug Sat, Feb Sun
    const cases: [string, number, number, number][] = [
      ['Monday', 2026, 5, 0],
      ['Tuesday', 2026, 8, 1],
      ['Wednesday', 2026, 3, 2],
      ['Thursday', 2026, 0, 3],
      ['Friday', 2026, 4, 4],
      ['Saturday', 2026, 7, 5],
      ['Sunday', 2026, 1, 6],
    ];
    for (const [name, y, m, want] of cases) {
      expect(new Date(y, m, 1).toLocaleDateString('en-US', { weekday: 'long' }), name).toBe(name);
      expect(leadingCells(y, m), name).toBe(want);
    }
  });
});

describe('day items', () => {
  it('orders timed items by time and keeps untimed ones last in reply order', () => {
    const t = (text: string, when: string | null): DayItem => ({ kind: 'task_open', text, when, raw: `- [ ] ${text}` });
    const r = (text: string, when: string): DayItem => ({ kind: 'reminder', text, when, rid: text });
    const items = orderDayItems(
      [t('untimed a', null), t('late task', '2026-05-21T20:00'), t('untimed b', null), t('same minute task', '2026-05-21T09:00')],
      [r('early', '2026-05-21T07:30'), r('same minute reminder', '2026-05-21T09:00')],
    );
    expect(items.map((i) => i.text)).toEqual([
      'early', 'same minute task', 'same minute reminder', 'late task', 'untimed a', 'untimed b',
    ]);
  });
});
