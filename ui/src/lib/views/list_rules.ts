// Display rules shared by the list views: folders, sort orders, size texts
// and the media selection.

/** A folder entry; `conflict_of` names the note a sync tool's conflict copy belongs to. */
export type Entry = { name: string; kind: 'folder' | 'note'; mtime?: number; tag?: string; conflict_of?: string };
export type SortMode = 'recent' | 'name' | 'color';

/** Everything before the last "/", empty at the vault root. */
export function folderOf(path: string): string {
  const i = path.lastIndexOf('/');
  return i < 0 ? '' : path.slice(0, i);
}

/** A child's vault path: the folder, "/", the name; just the name at the root. */
export const childPath = (folder: string, name: string): string => (folder ? `${folder}/${name}` : name);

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

/** The note path and title for a typed new-note name. */
export function newNoteTarget(folder: string, typed: string): { path: string; title: string } {
  const name = typed.trim();
  const path = childPath(folder, name.endsWith('.md') ? name : `${name}.md`);
  const title = name.toLowerCase().endsWith('.md') ? name.slice(0, -3) : name;
  return { path, title };
}
