import { beforeEach, describe, expect, it } from 'vitest';
import { noteList, noteListSource } from '../../src/lib/stores/note_list';
import { rowSlots, rowWindow, slotCount } from '../../src/lib/components/virtual_window';

// A server double: answers 304 while the tag asked for is its current one.
function fakeServer() {
  const s = { list: ['a.md'], aliases: {} as Record<string, string[]>, version: 1, asked: [] as (string | null)[], fail: false };
  noteListSource.peek = async (tag) => {
    s.asked.push(tag);
    if (s.fail) throw new Error('500 Internal Server Error');
    const current = `"v${s.version}"`;
    if (tag === current) return { changed: false };
    return { changed: true, body: { notes: [...s.list], aliases: { ...s.aliases } }, tag: current };
  };
  return s;
}

describe('page-wide note list', () => {
  beforeEach(() => noteList.changed());

  it('fetches once, then only confirms the list it holds', async () => {
    const s = fakeServer();
    expect(await noteList.paths()).toEqual(['a.md']);
    expect(await noteList.paths()).toEqual(['a.md']);
    expect(s.asked).toEqual([null, '"v1"']);

    // Changed on the server: the check brings the new list.
    s.list.push('b.md');
    s.version = 2;
    expect(await noteList.paths()).toEqual(['a.md', 'b.md']);
    expect(s.asked).toEqual([null, '"v1"', '"v1"']);
  });

  it('keeps the aliases that came with the list, and drops them with it', async () => {
    const s = fakeServer();
    s.aliases = { 'a.md': ['Ay'] };
    await noteList.paths();
    expect(noteList.aliases()).toEqual({ 'a.md': ['Ay'] });
    // An alias edited on the server: the check brings it though no note came or went.
    s.aliases = { 'a.md': ['Ay', 'Aye'] };
    s.version = 2;
    await noteList.paths();
    expect(noteList.aliases()).toEqual({ 'a.md': ['Ay', 'Aye'] });
    noteList.changed();
    expect(noteList.aliases()).toEqual({});
  });

  it('asks for the whole list after the interface itself changed notes', async () => {
    const s = fakeServer();
    await noteList.paths();
    noteList.changed();
    expect(noteList.known()).toBeNull();
    await noteList.paths();
    expect(s.asked).toEqual([null, null]);
  });

  it('keeps the last list when a check fails, and fails when there is none', async () => {
    const s = fakeServer();
    s.fail = true;
    await expect(noteList.paths()).rejects.toThrow('500');
    s.fail = false;
    await noteList.paths();
    s.fail = true;
    expect(await noteList.paths()).toEqual(['a.md']);
  });

  it('shares one request between callers that ask at the same time', async () => {
    const s = fakeServer();
    const [x, y] = await Promise.all([noteList.paths(), noteList.paths()]);
    expect(x).toEqual(y);
    expect(s.asked).toEqual([null]);
  });
});

describe('rows of a scrolled list', () => {
  it('covers the window plus the overscan, clamped to the list', () => {
    const cases = [
      { name: 'top', args: [10000, 46, 0, 460, 2], want: { first: 0, last: 12 } },
      { name: 'middle', args: [10000, 46, 46 * 5000, 460, 2], want: { first: 4998, last: 5012 } },
      { name: 'end', args: [10000, 46, 46 * 9995, 460, 2], want: { first: 9993, last: 10000 } },
      { name: 'past the end', args: [10, 46, 46 * 50, 460, 2], want: { first: 10, last: 10 } },
      { name: 'empty', args: [0, 46, 0, 460, 2], want: { first: 0, last: 0 } },
    ];
    for (const c of cases) {
      const [count, pitch, top, height, overscan] = c.args;
      expect(rowWindow(count, pitch, top, height, overscan), c.name).toEqual(c.want);
    }
  });
});

describe('row elements of a scrolled list', () => {
  const pitch = 46;
  const height = 460;
  const overscan = 2;
  const slots = slotCount(pitch, height, overscan);
  const at = (top: number) => {
    const { first, last } = rowWindow(10000, pitch, top, height, overscan);
    return rowSlots(first, last, slots);
  };

  it('has an element for every row of any window, each row once', () => {
    // Tops on and between row boundaries, at both ends and past the end.
    for (const top of [0, 1, 23, 45, 46, 47, 46 * 5000 + 17, 46 * 9990, 46 * 9999, 46 * 10005]) {
      const { first, last } = rowWindow(10000, pitch, top, height, overscan);
      // The same elements anywhere: a jump refills them rather than building others.
      expect(at(top).length).toBe(slots);
      const shown = at(top).filter((i) => i >= 0).sort((a, b) => a - b);
      expect(shown, `top ${top}`).toEqual(Array.from({ length: last - first }, (_, k) => first + k));
    }
  });

  it('keeps a row in its element while it stays in the window', () => {
    const before = at(46 * 100);
    const after = at(46 * 103);
    // Three rows down: three elements get new rows, the others keep theirs.
    const given = after.filter((row, slot) => row >= 0 && row !== before[slot]);
    expect(given.length).toBe(3);
    for (const [slot, row] of before.entries()) if (row >= 0 && after.includes(row)) expect(after[slot]).toBe(row);
  });
});
