import { beforeEach, describe, expect, it } from 'vitest';
import { knownNotePaths, noteListSource, notePaths, notesChanged } from '../../src/lib/stores/note_list';
import { rowWindow } from '../../src/lib/components/virtual_window';

// A server double: answers 304 while the tag asked for is its current one.
function fakeServer() {
  const s = { list: ['a.md'], version: 1, asked: [] as (string | null)[], fail: false };
  noteListSource.peek = async (tag) => {
    s.asked.push(tag);
    if (s.fail) throw new Error('500 Internal Server Error');
    const current = `"v${s.version}"`;
    if (tag === current) return { changed: false };
    return { changed: true, body: [...s.list], tag: current };
  };
  return s;
}

describe('page-wide note list', () => {
  beforeEach(() => notesChanged());

  it('fetches once, then only confirms the list it holds', async () => {
    const s = fakeServer();
    expect(await notePaths()).toEqual(['a.md']);
    expect(await notePaths()).toEqual(['a.md']);
    expect(s.asked).toEqual([null, '"v1"']);

    // Changed on the server: the check brings the new list.
    s.list.push('b.md');
    s.version = 2;
    expect(await notePaths()).toEqual(['a.md', 'b.md']);
    expect(s.asked).toEqual([null, '"v1"', '"v1"']);
  });

  it('asks for the whole list after the interface itself changed notes', async () => {
    const s = fakeServer();
    await notePaths();
    notesChanged();
    expect(knownNotePaths()).toBeNull();
    await notePaths();
    expect(s.asked).toEqual([null, null]);
  });

  it('keeps the last list when a check fails, and fails when there is none', async () => {
    const s = fakeServer();
    s.fail = true;
    await expect(notePaths()).rejects.toThrow('500');
    s.fail = false;
    await notePaths();
    s.fail = true;
    expect(await notePaths()).toEqual(['a.md']);
  });

  it('shares one request between callers that ask at the same time', async () => {
    const s = fakeServer();
    const [x, y] = await Promise.all([notePaths(), notePaths()]);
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
