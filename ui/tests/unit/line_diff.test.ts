import { describe, expect, it } from 'vitest';
import { diffHunks, diffLines, splitLines, type DiffLine } from '../../src/lib/text/line_diff';

/** A diff in a compact form: " x" same, "-x" removed, "+x" added. */
const compact = (d: DiffLine[]) => d.map((l) => ({ same: ' ', del: '-', add: '+' })[l.kind] + l.text);

/** Rebuilds both sides from a diff: every line of each, in order, must be there. */
const sides = (d: DiffLine[]) => ({
  a: d.filter((l) => l.kind !== 'add').map((l) => l.text),
  b: d.filter((l) => l.kind !== 'del').map((l) => l.text),
});

describe('line diff', () => {
  const cases = [
    { name: 'equal', a: 'x\ny\n', b: 'x\ny\n', want: [' x', ' y'] },
    { name: 'from nothing', a: '', b: 'x\ny', want: ['+x', '+y'] },
    { name: 'to nothing', a: 'x\n', b: '', want: ['-x'] },
    { name: 'append', a: 'a\nb\n', b: 'a\nb\nc\n', want: [' a', ' b', '+c'] },
    { name: 'one line changed in the middle', a: 'a\nb\nc\n', b: 'a\nB\nc\n', want: [' a', '-b', '+B', ' c'] },
    { name: 'line moved up', a: 'a\nb\nc\nd\n', b: 'c\na\nb\nd\n', want: ['+c', ' a', ' b', '-c', ' d'] },
    { name: 'CRLF counts as a change', a: 'a\r\nb\n', b: 'a\nb\n', want: ['-a\r', '+a', ' b'] },
    { name: 'non-ASCII', a: 'café\nü\n', b: 'café\nö\n', want: [' café', '-ü', '+ö'] },
    { name: 'interleaved', a: 'a\nb\nc\na\nb\nb\na\n', b: 'c\nb\na\nb\na\nc\n', want: null },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const d = diffLines(splitLines(c.a), splitLines(c.b));
      expect(sides(d)).toEqual({ a: splitLines(c.a), b: splitLines(c.b) });
      if (c.want) expect(compact(d)).toEqual(c.want);
    });
  }

  it('finds the shortest edit (the classic example needs five)', () => {
    const d = diffLines('abcabba'.split(''), 'cbabac'.split(''));
    expect(d.filter((l) => l.kind !== 'same')).toHaveLength(5);
  });

  it('stays true past the edit limit on long, wholly different texts', () => {
    const a = Array.from({ length: 1500 }, (_, i) => `a${i}`);
    const b = Array.from({ length: 1500 }, (_, i) => `b${i}`);
    const d = diffLines(a, b);
    expect(sides(d)).toEqual({ a, b });
  });
});

describe('hunks', () => {
  it('folds unchanged runs beyond the context', () => {
    const a = Array.from({ length: 20 }, (_, i) => `l${i}`);
    const b = a.map((l, i) => (i === 10 ? 'changed' : l));
    const h = diffHunks(diffLines(a, b), 2);
    expect(h.map((x) => (x.kind === 'fold' ? x.count : compact(x.lines)))).toEqual([
      8,
      [' l8', ' l9', '-l10', '+changed', ' l11', ' l12'],
      7,
    ]);
  });

  it('joins changes whose contexts touch, and folds nothing of an equal text', () => {
    const h = diffHunks(diffLines(['a', 'b', 'c', 'd'], ['A', 'b', 'c', 'D']), 1);
    expect(h).toHaveLength(1);
    expect(diffHunks(diffLines(['a', 'b'], ['a', 'b']), 2)).toEqual([{ kind: 'fold', count: 2 }]);
  });
});
