// Following a wiki link: open the note it names (and scroll to the heading it names), or offer to
// create a missing one.
import { saveNote } from '../api/notes';
import { errorText } from '../api/sidecar';
import { sha256Hex } from '../text/sha256';
import { linkKey, newNotePathFor, resolveLink } from '../text/wikilinks';
import { knownNoteAliases, notePaths, notesChanged } from './note_list';
import { nav } from './navigation.svelte';
import { requestEditorFocus } from './editor_focus';

/** A missing note the user may create: its name, where it would go, and the last failure. */
export type LinkOffer = { name: string; path: string; error: string };

/** The offer shown under the open note, or null. */
export const linkOffer = $state<{ current: LinkOffer | null }>({ current: null });

// The heading or block a followed link named, until the editor showing that note scrolls to it.
let pending: { path: string; anchor: string } | null = null;

/** The anchor to scroll to while its note is the open one; null otherwise. */
export function pendingAnchor(): string | null {
  if (pending && pending.path !== nav.activeNotePath) pending = null;
  return pending?.anchor ?? null;
}

/** The editor scrolled to the anchor: it is done. */
export function clearPendingAnchor(): void {
  pending = null;
}

/**
 * Opens the note a link target names; a target naming no note raises the creation offer. True when
 * the note was the one already open (so no new text will arrive to scroll in).
 */
export async function followWikiLink(target: string, anchor = ''): Promise<boolean> {
  const name = linkKey(target);
  const fresh = newNotePathFor(target);
  if (!fresh) return false;
  let paths: readonly string[] = [];
  try {
    paths = await notePaths();
  } catch (e) {
    console.warn('[ossel] note list unavailable; treating the link as missing:', e);
  }
  const found = resolveLink(target, paths, knownNoteAliases());
  if (found) {
    linkOffer.current = null;
    pending = anchor.trim() ? { path: found, anchor } : null;
    const stayed = found === nav.activeNotePath;
    nav.openNote(found);
    return stayed;
  }
  linkOffer.current = { name, path: fresh, error: '' };
  return false;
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
