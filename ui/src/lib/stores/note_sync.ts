// Conflict-safe saving of one note: every save names the text it was based on, and a refusal
// because the note changed on disk (an assistant append, another editor) is merged, never overwritten.
import { restoreNote } from '../api/history';
import { saveNote, type SaveResult } from '../api/notes';
import { mergeNote } from '../text/merge';
import { sha256Hex } from '../text/sha256';

const MAX_ROUNDS = 5;

/** A save found the note gone from disk (deleted or moved elsewhere); nothing was written. */
export class NoteGone extends Error {
  constructor(readonly path: string) {
    super(`${path} is gone from disk`);
  }
}

export class NoteSync {
  /** The note's text on disk as this view last read or wrote it. */
  disk: string;
  private chain: Promise<unknown> = Promise.resolve();

  /** `normalize` puts texts into the form the view writes, so only real differences are merged. */
  constructor(
    readonly path: string,
    loaded: string,
    private readonly normalize: (text: string) => string = (t) => t,
  ) {
    this.disk = loaded;
  }

  /** True while a save is on its way. */
  busy = false;

  /** Why the last save's replaced text could not be kept as a version; '' when it was (or none was needed). */
  historyPaused = '';

  /** Resolves once every save asked for so far has finished (either way). */
  settled(): Promise<void> {
    return this.chain.then(() => undefined);
  }

  /**
   * Saves `mine`, merging with the text on disk when it changed since it was read.
   * Resolves with the text now on disk (`mine`, or the merge). Saves run one after another.
   */
  save(mine: string): Promise<string> {
    const run = this.chain.then(() => this.saveNow(mine));
    this.chain = run.catch(() => undefined);
    return run;
  }

  /**
   * Puts back the kept version `id` whose text is `content`, on the same terms as a save: refused
   * when the note changed on disk since it was read, and then the restored text is merged with the
   * change and saved. Resolves with the text now on disk.
   */
  restore(id: string, content: string): Promise<string> {
    const run = this.chain.then(() => this.saveNow(content, (base) => restoreNote(this.path, id, base)));
    this.chain = run.catch(() => undefined);
    return run;
  }

  private async saveNow(mine: string, first?: (base: string) => Promise<SaveResult>): Promise<string> {
    this.busy = true;
    try {
      let content = mine;
      let base = this.disk;
      for (let round = 0; round < MAX_ROUNDS; round++) {
        const hash = await sha256Hex(base);
        const r = round === 0 && first ? await first(hash) : await saveNote(this.path, content, hash);
        if (r.ok) {
          this.disk = content;
          this.historyPaused = r.historyPaused ?? '';
          return content;
        }
        // Writing now would silently bring back a note someone deleted or moved: the user decides.
        if (r.conflict.missing) throw new NoteGone(this.path);
        const theirs = r.conflict.content;
        content = mergeNote(this.normalize(base), content, this.normalize(theirs)).text;
        base = theirs;
        this.disk = theirs;
      }
      throw new Error('note keeps changing on disk; edit not saved');
    } finally {
      this.busy = false;
    }
  }
}
