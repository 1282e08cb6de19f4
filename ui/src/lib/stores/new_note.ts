// Ctrl+N: a new empty note (no text at all, so whatever is pasted first is read as typed) named "Untitled" (numbered when taken), in the folder being browsed.
import { saveNote } from '../api/notes';
import { sha256Hex } from '../text/sha256';
import { noteList } from './note_list';
import { nav } from './navigation.svelte';
import { editorFocus } from './editor_focus';
import { childPath } from '../text/vault_paths';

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
  const path = untitledPath(folder, await noteList.paths());
  const r = await saveNote(path, '', await sha256Hex(''));
  if (!r.ok) throw new Error(`${path} already exists`);
  noteList.changed();
  editorFocus.request(path, 'end');
  nav.openNote(path);
}
