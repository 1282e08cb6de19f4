// Vault path rules: a path's folder, a child's path, and the path a typed new-note name makes.

/** Everything before the last "/", empty at the vault root. */
export function folderOf(path: string): string {
  const i = path.lastIndexOf('/');
  return i < 0 ? '' : path.slice(0, i);
}

/** A child's vault path: the folder, "/", the name; just the name at the root. */
export const childPath = (folder: string, name: string): string => (folder ? `${folder}/${name}` : name);

/** The note path and title for a typed new-note name. */
export function newNoteTarget(folder: string, typed: string): { path: string; title: string } {
  const name = typed.trim();
  const path = childPath(folder, name.endsWith('.md') ? name : `${name}.md`);
  const title = name.toLowerCase().endsWith('.md') ? name.slice(0, -3) : name;
  return { path, title };
}
