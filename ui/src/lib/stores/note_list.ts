// The vault's note paths and their aliases for the wikilink picker and the switcher, kept for the
// life of the page: fetched once, then confirmed by a change check that answers without a body
// while nothing changed, and dropped when the interface itself adds, renames or removes a note.
import { peekNotes, type NoteListing } from '../api/notes';
import type { Peeked } from '../api/sidecar';

/** Where the list comes from; tests replace it. */
export const noteListSource: { peek: (tag: string | null) => Promise<Peeked<NoteListing>> } = { peek: peekNotes };

let paths: string[] | null = null;
let aliases: Record<string, string[]> = {};
let tag: string | null = null;
let pending: Promise<readonly string[]> | null = null;
// Bumped by `notesChanged`, so a reply that left before the change is not kept as current.
let generation = 0;

/** The list as last fetched, or null when there is none (never fetched, or dropped since). */
export function knownNotePaths(): readonly string[] | null {
  return paths;
}

/** The aliases of the list as last fetched, by note path (empty when there is none). */
export function knownNoteAliases(): Readonly<Record<string, readonly string[]>> {
  return aliases;
}

/**
 * The note paths, confirmed current by one request: a bodiless 304 when the list held is still
 * the server's. A failure answers the list held, or throws when there is none.
 */
export function notePaths(): Promise<readonly string[]> {
  if (pending) return pending;
  const gen = generation;
  let run: Promise<readonly string[]> | null = null;
  const started = (async (): Promise<readonly string[]> => {
    try {
      const r = await noteListSource.peek(paths ? tag : null);
      if (gen === generation && r.changed) {
        paths = r.body.notes;
        aliases = r.body.aliases;
        tag = r.tag;
      }
    } catch (e) {
      if (!paths) throw e;
      console.warn('[ossel] note list check failed; keeping the last list:', e);
    } finally {
      // Cleared before the caller resumes, so a later call checks again rather than reusing this one.
      if (pending === run) pending = null;
    }
    return paths ?? [];
  })();
  run = started;
  pending = started;
  return started;
}

/** The interface added, renamed or removed a note: the next use fetches the list in full. */
export function notesChanged(): void {
  generation++;
  paths = null;
  aliases = {};
  tag = null;
  pending = null;
}
