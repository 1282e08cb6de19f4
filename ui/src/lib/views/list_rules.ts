// Display rules shared by the list views: sort orders, size texts and the media selection.
import type { Entry } from '../api/folders';

export type SortMode = 'recent' | 'name' | 'color';

const isSystemAtRoot = (folder: string, e: Entry) => folder === '' && e.kind === 'folder' && e.name === 'System';

/**
 * The shown order. "name": folders, then entries by lower-cased name; "recent": folders, then the newest
 * changed first; "color": folders, then notes grouped by their first tag (untagged last). The root's
 * "System" folder always goes last.
 */
export function sortEntries(entries: readonly Entry[], mode: SortMode, folder: string): Entry[] {
  const folders = entries.filter((e) => e.kind === 'folder');
  const notes = entries.filter((e) => e.kind !== 'folder');
  const byName = (a: Entry, b: Entry) => a.name.toLowerCase().localeCompare(b.name.toLowerCase());
  let out: Entry[];
  if (mode === 'name') out = [...folders.sort(byName), ...notes.sort(byName)];
  else if (mode === 'recent') {
    const newest = (a: Entry, b: Entry) => (b.mtime ?? 0) - (a.mtime ?? 0);
    out = [...[...folders].sort(newest), ...[...notes].sort(newest)];
  } else {
    const tagKey = (e: Entry) => (e.tag ? e.tag.toLowerCase() : '\uffff');
    out = [...folders, ...[...notes].sort((a, b) => tagKey(a).localeCompare(tagKey(b)))];
  }
  return [...out.filter((e) => !isSystemAtRoot(folder, e)), ...out.filter((e) => isSystemAtRoot(folder, e))];
}

/** "512B", "1.5K", "3.2M". */
export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes}B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)}K`;
  return `${(bytes / (1024 * 1024)).toFixed(1)}M`;
}

export type Selection = { selected: Set<string>; anchor: number | null };

/** The selection after a click on item `index` with the given modifiers. */
export function clickSelect(
  sel: Selection,
  ids: readonly string[],
  index: number,
  mods: { ctrl: boolean; shift: boolean },
): Selection {
  const id = ids[index];
  if (mods.shift && sel.anchor !== null && sel.anchor < ids.length) {
    const next = new Set(sel.selected);
    const [lo, hi] = sel.anchor <= index ? [sel.anchor, index] : [index, sel.anchor];
    for (let i = lo; i <= hi; i++) next.add(ids[i]);
    return { selected: next, anchor: sel.anchor };
  }
  if (mods.ctrl) {
    const next = new Set(sel.selected);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    return { selected: next, anchor: index };
  }
  return { selected: new Set([id]), anchor: index };
}
