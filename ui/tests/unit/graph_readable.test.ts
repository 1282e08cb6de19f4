import { describe, expect, it } from 'vitest';
import { FOLDER_COLORS, nodeColors } from '../../src/lib/graph/colors';
import { GROUP_COLORS, clearOfEachOther, depthBlurVisible, labelWidth, spreadRadius } from '../../src/lib/graph/sim';
import { defaultTweaks } from '../../src/lib/graph/scene';

const misc = (path: string) => ({ group: 'misc', path });

describe('node colours', () => {
  const [first, second] = FOLDER_COLORS;
  const cases: { name: string; nodes: { group: string; path: string }[]; want: number[] }[] = [
    {
      name: 'misc nodes in several folders: the larger folder takes the first colour, the top level stays misc',
      nodes: [misc('B/x.md'), misc('A/y.md'), misc('B/z.md'), misc('top.md'), misc('A/Deep/w.md'), misc('B/Deep/v.md')],
      want: [first, second, first, GROUP_COLORS.misc, second, first],
    },
    {
      name: 'a tie between folders goes by name',
      nodes: [misc('Zed/a.md'), misc('Alpha/b.md')],
      want: [second, first],
    },
    {
      name: 'named groups keep their colours wherever they sit',
      nodes: [{ group: 'daily', path: 'A/2026-01-01.md' }, { group: 'project', path: 'B/Goals.md' }, misc('A/a.md'), misc('B/b.md')],
      want: [GROUP_COLORS.daily, GROUP_COLORS.project, first, second],
    },
    {
      name: 'all misc nodes in one folder: nothing to tell apart',
      nodes: [misc('A/a.md'), misc('A/b.md')],
      want: [GROUP_COLORS.misc, GROUP_COLORS.misc],
    },
    {
      name: 'folders beyond the palette keep the misc colour',
      nodes: [...'abcdefg'].flatMap((f, i) => Array.from({ length: 7 - i }, (_, k) => misc(`${f}/${k}.md`))),
      want: [...'abcdefg'].flatMap((_, i) => Array.from({ length: 7 - i }, () => FOLDER_COLORS[i] ?? GROUP_COLORS.misc)),
    },
  ];
  for (const c of cases) it(c.name, () => expect(nodeColors(c.nodes)).toEqual(c.want));
});

describe('main names kept apart', () => {
  const box = (x: number, y: number, w = 40, h = 12) => ({ x, y, w, h });
  const cases: { name: string; boxes: (ReturnType<typeof box> | null)[]; want: boolean[] }[] = [
    { name: 'apart', boxes: [box(0, 0), box(100, 0), box(0, 50)], want: [true, true, true] },
    { name: 'the later of two overlapping gives way', boxes: [box(0, 0), box(20, 5)], want: [true, false] },
    { name: 'one given way to blocks nothing', boxes: [box(0, 0), box(30, 0), box(60, 0)], want: [true, false, true] },
    { name: 'side by side within the gap', boxes: [box(0, 0), box(41, 0)], want: [true, false] },
    { name: 'one above the other, clear', boxes: [box(0, 0), box(0, 15)], want: [true, true] },
    { name: 'labels not shown take no room', boxes: [null, box(0, 0), box(5, 0)], want: [false, true, false] },
  ];
  for (const c of cases) it(c.name, () => expect(clearOfEachOther(c.boxes)).toEqual(c.want));

  it('estimates wider boxes for longer and larger names, counting characters, not bytes', () => {
    expect(labelWidth('Zürich', 10)).toBe(labelWidth('Zurich', 10));
    expect(labelWidth('Meeting with Quentin', 12)).toBeGreaterThan(labelWidth('Meeting', 12));
    expect(labelWidth('Plan', 14)).toBeGreaterThan(labelWidth('Plan', 10));
  });
});

describe('spread of the layout', () => {
  it('is the distance nine in ten nodes lie within, an outlier left out', () => {
    const at = (...r: number[]) => Float32Array.from(r.flatMap((x) => [x, 0, 0]));
    expect(spreadRadius(at())).toBe(0);
    expect(spreadRadius(at(-3))).toBe(3);
    expect(spreadRadius(at(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1000, 2000).map((v) => -v))).toBe(1000);
    expect(spreadRadius(Float32Array.from([...Array.from({ length: 19 }, () => [0, 3, 4]).flat(), 500, 0, 0]))).toBe(5);
  });
});

describe('depth of field', () => {
  const tweaks = defaultTweaks();
  const cases = [
    { name: 'default aperture in the window: under half a pixel, skipped', aperture: tweaks.aperture, maxblur: tweaks.maxblur, width: 450, want: false },
    { name: 'default aperture full screen on a sharp display', aperture: tweaks.aperture, maxblur: tweaks.maxblur, width: 3840, want: true },
    { name: 'the widest aperture, capped by maxblur, in the window', aperture: 0.0005, maxblur: tweaks.maxblur, width: 450, want: true },
    { name: 'no aperture', aperture: 0, maxblur: tweaks.maxblur, width: 3840, want: false },
    { name: 'no blur allowed', aperture: 0.0005, maxblur: 0, width: 3840, want: false },
  ];
  for (const c of cases) it(c.name, () => expect(depthBlurVisible(c.aperture, c.maxblur, c.width)).toBe(c.want));
});
