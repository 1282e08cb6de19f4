// The first press of Notes shows Welcome.md when the vault has one, and the vault itself otherwise.
import { noteList } from './note_list';
import { nav } from './navigation.svelte';

export const WELCOME_NOTE = 'Welcome.md';

export async function openFirstNotes(): Promise<void> {
  let has = false;
  try {
    has = (await noteList.paths()).includes(WELCOME_NOTE);
  } catch (e) {
    console.warn('[ossel] note list unavailable:', e);
  }
  if (has) nav.openNote(WELCOME_NOTE);
  else nav.setBrowsePath('');
}
