import { describe, expect, it } from 'vitest';
import { sortEntries } from '../../src/lib/views/list_rules';
import { childPath, folderOf, newNoteTarget } from '../../src/lib/text/vault_paths';
import type { Entry } from '../../src/lib/api/folders';
import { stemOf } from '../../src/lib/text/metadata';

const names = (xs: Entry[]) => xs.map((x) => x.name);

describe('browse sort orders', () => {
  const root: Entry[] = [
    { name: 'System', kind: 'folder', mtime: 500 },
    { name: 'archive', kind: 'folder', mtime: 10 },
    { name: 'Projects', kind: 'folder', mtime: 300 },
    { name: 'zeta.md', kind: 'note', mtime: 50, tag: 'work' },
    { name: 'Alpha.md', kind: 'note', mtime: 400 },
    { name: 'beta.md', kind: 'note', mtime: 200, tag: 'Art' },
    { name: 'gamma.md', kind: 'note', mtime: 100, tag: 'work' },
  ];
  it('orders each mode and always moves the root System folder last', () => {
    const cases = [
      { name: 'name', mode: 'name', want: ['archive', 'Projects', 'Alpha.md', 'beta.md', 'gamma.md', 'zeta.md', 'System'] },
      { name: 'recent', mode: 'recent', want: ['Projects', 'archive', 'Alpha.md', 'beta.md', 'gamma.md', 'zeta.md', 'System'] },
      // Grouped by first tag (case aside), untagged last, the server's order kept within a group.
      { name: 'color', mode: 'color', want: ['archive', 'Projects', 'beta.md', 'zeta.md', 'gamma.md', 'Alpha.md', 'System'] },
    ] as const;
    for (const c of cases) expect(names(sortEntries(root, c.mode, '')), c.name).toEqual(c.want);
  });

  it('keeps a System folder that is not at the root in place', () => {
    const inner: Entry[] = [
      { name: 'System', kind: 'folder' },
      { name: 'b', kind: 'folder' },
    ];
    expect(names(sortEntries(inner, 'name', 'Projects'))).toEqual(['b', 'System']);
    expect(names(sortEntries(inner, 'color', 'Projects'))).toEqual(['System', 'b']);
  });

  it('does not change the entries it was given', () => {
    const copy = root.map((e) => ({ ...e }));
    sortEntries(root, 'recent', '');
    expect(root).toEqual(copy);
  });
});

describe('paths and new notes', () => {
  it('stems, folders and child paths', () => {
    const cases = [
      { name: 'root note', path: 'Plan.md', stem: 'Plan', folder: '' },
      { name: 'nested', path: 'a/b/Road map.md', stem: 'Road map', folder: 'a/b' },
      { name: 'capital MD', path: 'x/Y.MD', stem: 'Y', folder: 'x' },
      { name: 'no extension', path: 'x/pic.png', stem: 'pic.png', folder: 'x' },
    ];
    for (const c of cases) {
      expect(stemOf(c.path), c.name).toBe(c.stem);
      expect(folderOf(c.path), c.name).toBe(c.folder);
    }
    expect(childPath('', 'a')).toBe('a');
    expect(childPath('x/y', 'a')).toBe('x/y/a');
  });

  it('new note path and title', () => {
    const cases = [
      { name: 'plain at root', folder: '', typed: ' Ideas ', path: 'Ideas.md', title: 'Ideas' },
      { name: 'with .md', folder: 'P', typed: 'a.md', path: 'P/a.md', title: 'a' },
      { name: 'capital .MD', folder: 'P', typed: 'Notes.MD', path: 'P/Notes.MD.md', title: 'Notes' },
    ];
    for (const c of cases) expect(newNoteTarget(c.folder, c.typed), c.name).toEqual({ path: c.path, title: c.title });
  });
});
