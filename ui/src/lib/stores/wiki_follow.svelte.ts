// Following a wiki link: open the note it names, or offer to create a missing one.
import { saveNote } from '../api/notes';
import { errorText } from '../api/sidecar';
import { sha256Hex } from '../text/sha256';
import { linkKey, newNotePathFor, resolveLink } from '../text/wikilinks';
import { notePaths, notesChanged } from './note_list';
import { nav } from './navigation.svelte';
import { requestEditorFocus } from './editor_focus';

/** A missing note the user may create: its name, where it would go, and the last failure. */
export type LinkOffer = { name: string; path: string; error: string };

/** The offer shown under the open note, or null. */
export const linkOffer = $state<{ current: LinkOffer | null }>({ current: null });

/** Opens the note a link target names; a target naming no note raises the creation offer. */
export async function followWikiLink(target: string): Promise<void> {
  const name = linkKey(target);
  const fresh = newNotePathFor(target);
  if (!fresh) return;
  let paths: readonly string[] = [];
  try {
    paths = await notePaths();
  } catch (e) {
    console.warn('[ossel] note list unavailable; treating the link as missing:', e);
  }
  const found = resolveLink(target, paths);
  if (found) {
    linkOffer.current = null;
    nav.openNote(found);
    return;
  }
  linkOffer.current = { name, path: fresh, error: '' };
}

/** Creates the offered note (never over an existing file) and opens it. */
export async function createOfferedNote(): Promise<void> {
  const offer = linkOffer.current;
  if (!offer) return;
  try {
    // The hash of the empty text: the server refuses when a note appeared there meanwhile.
    const r = await saveNote(offer.path, '', await sha256Hex(''));
    if (!r.ok) throw new Error(`${offer.path} already exists`);
    notesChanged();
    linkOffer.current = null;
    requestEditorFocus(offer.path, 'end');
    nav.openNote(offer.path);
  } catch (e) {
    if (linkOffer.current === offer) linkOffer.current = { ...offer, error: errorText(e) };
  }
}

/** Drops the offer. */
export function dismissLinkOffer(): void {
  linkOffer.current = null;
}
