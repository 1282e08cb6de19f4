import { describe, expect, it } from 'vitest';
import { clickSelect, sizeText, type Selection } from '../../src/lib/views/list_rules';
import { mediaPayload, readMediaPayload } from '../../src/lib/views/media_drag';

const ids = Array.from({ length: 10 }, (_, i) => `m${i + 1}`);
const none: Selection = { selected: new Set(), anchor: null };
const click = (s: Selection, n: number, mods = '') =>
  clickSelect(s, ids, n - 1, { ctrl: mods.includes('ctrl'), shift: mods.includes('shift') });
const shown = (s: Selection) => [...s.selected].sort((a, b) => Number(a.slice(1)) - Number(b.slice(1)));

describe('media selection', () => {
  it('plain, Ctrl and Shift clicks', () => {
    const cases = [
      { name: 'plain replaces', steps: [[2, ''], [5, '']], want: ['m5'], anchor: 5 },
      { name: 'ctrl adds and toggles off', steps: [[2, ''], [4, 'ctrl'], [2, 'ctrl']], want: ['m4'], anchor: 2 },
      // Plain 2, Ctrl 8, Shift 5: 5…8 added from the anchor 8, and 2 kept.
      { name: 'shift from ctrl anchor', steps: [[2, ''], [8, 'ctrl'], [5, 'shift']], want: ['m2', 'm5', 'm6', 'm7', 'm8'], anchor: 8 },
      { name: 'shift forward', steps: [[3, ''], [6, 'shift']], want: ['m3', 'm4', 'm5', 'm6'], anchor: 3 },
      { name: 'shift without anchor is plain', steps: [[4, 'shift']], want: ['m4'], anchor: 4 },
      { name: 'shift twice keeps anchor', steps: [[5, ''], [7, 'shift'], [3, 'shift']], want: ['m3', 'm4', 'm5', 'm6', 'm7'], anchor: 5 },
    ] as const;
    for (const c of cases) {
      let s = none;
      for (const [n, mods] of c.steps) s = click(s, n, mods);
      expect(shown(s), c.name).toEqual(c.want);
      expect(s.anchor, c.name).toBe(c.anchor - 1);
    }
  });

  it('never changes the selection it was given', () => {
    const s = click(none, 1);
    click(s, 3, 'ctrl');
    expect(shown(s)).toEqual(['m1']);
  });
});

describe('size texts', () => {
  it('bytes, KiB and MiB with one decimal', () => {
    const cases = [
      { name: 'zero', n: 0, want: '0B' },
      { name: 'below 1K', n: 1023, want: '1023B' },
      { name: 'exactly 1K', n: 1024, want: '1.0K' },
      { name: 'one and a half K', n: 1536, want: '1.5K' },
      { name: 'just below 1M', n: 1024 * 1024 - 1, want: '1024.0K' },
      { name: '3.2M', n: Math.round(3.2 * 1024 * 1024), want: '3.2M' },
    ];
    for (const c of cases) expect(sizeText(c.n), c.name).toBe(c.want);
  });
});

describe('gallery drag payload', () => {
  it('round-trips and refuses malformed payloads', () => {
    const it0 = { rel_path: 'System/Media/a b.png', basename: 'a b.png', kind: 'image' as const, size: 3 };
    expect(readMediaPayload(mediaPayload(it0))).toEqual({ rel_path: it0.rel_path, basename: it0.basename, kind: 'image' });
    for (const bad of ['', '{', '{"rel_path":1}', 'null', '[]']) expect(readMediaPayload(bad), bad).toBeNull();
  });
});
