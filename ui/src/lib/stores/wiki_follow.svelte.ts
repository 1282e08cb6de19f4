// Following a wiki link: open the note it names (and scroll to the heading it names), or offer to
// create a missing one.
import { saveNote } from '../api/notes';
import { errorText } from '../api/sidecar';
import { sha256Hex } from '../text/sha256';
import { linkKey, newNotePathFor, resolveLink } from '../text/wikilinks';
import { noteList } from './note_list';
import { nav } from './navigation.svelte';
import { editorFocus } from './editor_focus';

/** A missing note the user may create: its name, where it would go, and the last failure. */
export type LinkOffer = { name: string; path: string; error: string };

export class WikiFollow {
  /** The offer shown under the open note, or null. */
  offer = $state<LinkOffer | null>(null);

  // The heading or block a followed link named, until the editor showing that note scrolls to it.
  private pending: { path: string; anchor: string } | null = null;

  /** The anchor to scroll to while its note is the open one; null otherwise. */
  pendingAnchor(): string | null {
    if (this.pending && this.pending.path !== nav.activeNotePath) this.pending = null;
    return this.pending?.anchor ?? null;
  }

  /** The editor scrolled to the anchor: it is done. */
  clearPendingAnchor(): void {
    this.pending = null;
  }

  /**
   * Opens the note a link target names; a target naming no note raises the creation offer. True when
   * the note was the one already open (so no new text will arrive to scroll in).
   */
  async follow(target: string, anchor = ''): Promise<boolean> {
    const name = linkKey(target);
    const fresh = newNotePathFor(target);
    if (!fresh) return false;
    let paths: readonly string[] = [];
    try {
      paths = await noteList.paths();
    } catch (e) {
      console.warn('[ossel] note list unavailable; treating the link as missing:', e);
    }
    const found = resolveLink(target, paths, noteList.aliases());
    if (found) {
      this.offer = null;
      this.pending = anchor.trim() ? { path: found, anchor } : null;
      const stayed = found === nav.activeNotePath;
      nav.openNote(found);
      return stayed;
    }
    this.offer = { name, path: fresh, error: '' };
    return false;
  }

  /** Creates the offered note (never over an existing file) and opens it. */
  async createOffered(): Promise<void> {
    const offer = this.offer;
    if (!offer) return;
    try {
      // The hash of the empty text: the server refuses when a note appeared there meanwhile.
      const r = await saveNote(offer.path, '', await sha256Hex(''));
      if (!r.ok) throw new Error(`${offer.path} already exists`);
      noteList.changed();
      this.offer = null;
      editorFocus.request(offer.path, 'end');
      nav.openNote(offer.path);
    } catch (e) {
      if (this.offer === offer) this.offer = { ...offer, error: errorText(e) };
    }
  }

  /** Drops the offer. */
  dismissOffer(): void {
    this.offer = null;
  }
}

/** The page's one link follower. */
export const wikiFollow = new WikiFollow();
