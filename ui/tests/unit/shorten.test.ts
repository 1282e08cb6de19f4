import { describe, expect, it } from 'vitest';
import { fitParts, folderName, MIN_PART, shortenMiddle } from '../../src/lib/text/shorten';

describe('shortenMiddle', () => {
  it('keeps the start and the end and cuts the middle', () => {
    const cases: [string, number, string][] = [
      ['Meeting notes', 20, 'Meeting notes'],
      ['Meeting notes', 13, 'Meeting notes'],
      ['Meeting notes 2026-05-24', 13, 'Meetin…-05-24'],
      ['abcdefgh', 4, 'ab…h'],
      ['abcdefgh', 2, 'a…'],
      ['abcdefgh', 1, '…'],
      // characters outside the basic plane count as one and are never split
      ['😀😀😀😀😀😀', 3, '😀…😀'],
    ];
    for (const [text, max, want] of cases) expect(shortenMiddle(text, max), `${text} ${max}`).toBe(want);
  });
});

describe('fitParts', () => {
  it('cuts the longest parts first, to one length, and only as far as needed', () => {
    const root = 'rivizoz';
    const long = 'A very long folder name indeed';
    const note = 'Quarterly planning meeting 2026-05-24';
    const cases: { parts: string[]; budget: number; want: string[] }[] = [
      { parts: [root, 'Work', 'Plan'], budget: 40, want: [root, 'Work', 'Plan'] },
      // 7 + 30 + 37 + 6 separators = 80: the two long parts are cut to 13 each (7 + 13 + 13 + 6 = 39)
      { parts: [root, long, note], budget: 40, want: [root, 'A very…indeed', 'Quarte…-05-24'] },
      // a short part is never cut while a longer one can be
      { parts: [root, 'Work', note], budget: 30, want: [root, 'Work', 'Quarte…-05-24'] },
    ];
    for (const c of cases) expect(fitParts(c.parts, c.budget), `${c.budget}`).toEqual(c.want);
    // when nothing fits, parts stop at the minimum length rather than vanish
    const tight = fitParts([root, long, note], 5);
    expect(tight.map((p) => Array.from(p).length)).toEqual([MIN_PART, MIN_PART, MIN_PART]);
    expect(tight[2]).toBe('Qua…24');
  });
});

describe('folderName', () => {
  it('reads the last folder of a path, with or without a final slash', () => {
    const cases: [string, string][] = [
      ['/home/me/My Notes', 'My Notes'],
      ['/home/me/vault/', 'vault'],
      ['C:\\Users\\me\\Notes', 'Notes'],
      ['', ''],
    ];
    for (const [path, want] of cases) expect(folderName(path), path).toBe(want);
  });
});
