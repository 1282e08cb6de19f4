// Ctrl+N: a new empty note named "Untitled" (numbered when taken), in the folder being browsed.
import { saveNote } from '../api/notes';
import { notePaths, notesChanged } from './note_list';
import { nav } from './navigation.svelte';
import { childPath } from '../views/list_rules';

/** The first free "Untitled.md", "Untitled 2.md", … in `folder`; names compared without regard to case. */
export function untitledPath(folder: string, taken: Iterable<string>): string {
  const lower = new Set([...taken].map((p) => p.toLowerCase()));
  for (let n = 1; ; n++) {
    const path = childPath(folder, n === 1 ? 'Untitled.md' : `Untitled ${n}.md`);
    if (!lower.has(path.toLowerCase())) return path;
  }
}

/** Creates the note and opens it. */
export async function createUntitledNote(): Promise<void> {
  const folder = nav.view === 'browse' ? nav.browsePath : '';
  const path = untitledPath(folder, await notePaths());
  const name = path.slice(path.lastIndexOf('/') + 1, -3);
  await saveNote(path, `# ${name}\n`);
  notesChanged();
  nav.openNote(path);
}
