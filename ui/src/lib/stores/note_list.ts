// The vault's note paths and their aliases for the wikilink picker and the switcher, kept for the
// life of the page: fetched once, then confirmed by a change check that answers without a body
// while nothing changed, and dropped when the interface itself adds, renames or removes a note.
import { peekNotes, type NoteListing } from '../api/notes';
import type { Peeked } from '../api/sidecar';

type ListSource = { peek: (tag: string | null) => Promise<Peeked<NoteListing>> };

/** Where the page's list comes from; tests replace it. */
export const noteListSource: ListSource = { peek: peekNotes };

export class NoteList {
  private list: string[] | null = null;
  private aliasMap: Record<string, string[]> = {};
  private tag: string | null = null;
  private pending: Promise<readonly string[]> | null = null;
  // Bumped by `changed`, so a reply that left before the change is not kept as current.
  private generation = 0;

  constructor(private readonly source: ListSource) {}

  /** The list as last fetched, or null when there is none (never fetched, or dropped since). */
  known(): readonly string[] | null {
    return this.list;
  }

  /** The aliases of the list as last fetched, by note path (empty when there is none). */
  aliases(): Readonly<Record<string, readonly string[]>> {
    return this.aliasMap;
  }

  /**
   * The note paths, confirmed current by one request: a bodiless 304 when the list held is still
   * the server's. A failure answers the list held, or throws when there is none.
   */
  paths(): Promise<readonly string[]> {
    if (this.pending) return this.pending;
    const gen = this.generation;
    let run: Promise<readonly string[]> | null = null;
    const started = (async (): Promise<readonly string[]> => {
      try {
        const r = await this.source.peek(this.list ? this.tag : null);
        if (gen === this.generation && r.changed) {
          this.list = r.body.notes;
          this.aliasMap = r.body.aliases;
          this.tag = r.tag;
        }
      } catch (e) {
        if (!this.list) throw e;
        console.warn('[ossel] note list check failed; keeping the last list:', e);
      } finally {
        // Cleared before the caller resumes, so a later call checks again rather than reusing this one.
        if (this.pending === run) this.pending = null;
      }
      return this.list ?? [];
    })();
    run = started;
    this.pending = started;
    return started;
  }

  /** The interface added, renamed or removed a note: the next use fetches the list in full. */
  changed(): void {
    this.generation++;
    this.list = null;
    this.aliasMap = {};
    this.tag = null;
    this.pending = null;
  }
}

/** The page's one note list, read through `noteListSource`. */
export const noteList = new NoteList({ peek: (tag) => noteListSource.peek(tag) });
