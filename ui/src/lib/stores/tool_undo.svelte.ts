// Undo of the assistant's note changes. Each breadcrumb of a tool that changed a note is matched
// with the version the server kept just before that write; Undo puts it back through a
// conflict-safe restore, and asks first when the note was changed again since.
import { noteHistory, noteVersion, restoreNote, type NoteVersion } from '../api/history';
import { deleteNote, getNote } from '../api/notes';
import { HttpError, errorText } from '../api/sidecar';
import { noteWriteOf, type ToolOp } from '../text/chat_labels';
import { sha256Hex } from '../text/sha256';
import { noteList } from './note_list';
import { activeNote } from './note_session.svelte';

export type UndoStatus = 'finding' | 'ready' | 'confirm' | 'working' | 'done' | 'failed' | 'none';

export type UndoEntry = {
  status: UndoStatus;
  name: string;
  path: string;
  /** The version kept just before the write; null when the write made the note (undo removes it). */
  versionId: string | null;
  /** SHA-256 of the note's text as the tool left it. */
  after: string;
  error: string;
};

/** Local "YYYY-MM-DDTHH:MM:SS", the form the server stamps versions with. */
export function localIsoSeconds(d: Date): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

/**
 * The version an assistant write kept: the oldest not yet matched that the server kept for an
 * assistant write (or, when another program had changed the note, as "external") at or after
 * `since`. Versions come newest first.
 */
export function pickVersion(versions: readonly NoteVersion[], since: string, taken: ReadonlySet<string>): NoteVersion | null {
  for (let i = versions.length - 1; i >= 0; i--) {
    const v = versions[i];
    if ((v.source === 'assistant' || v.source === 'external') && v.time >= since && !taken.has(v.id)) return v;
  }
  return null;
}

async function currentText(path: string): Promise<string | null> {
  try {
    return (await getNote(path)).content;
  } catch (e) {
    if (e instanceof HttpError && e.status === 404) return null;
    throw e;
  }
}

export class ToolUndo {
  /** Every undoable breadcrumb of the page's life, by its key. */
  entries = $state<Record<number, UndoEntry>>({});

  private nextKey = 1;
  // Versions already matched with a breadcrumb, so two writes to one note in a reply get one each.
  private readonly claimed = new Set<string>();
  // Matching runs one breadcrumb at a time, in the order the tools ran.
  private matching: Promise<void> = Promise.resolve();

  /**
   * Starts matching a breadcrumb that arrived during a reply begun at `since` (local ISO seconds);
   * answers the key of its undo entry, or undefined when the operation changed no note.
   */
  track(op: ToolOp, since: string): number | undefined {
    const write = noteWriteOf(op);
    if (!write) return undefined;
    const key = this.nextKey++;
    this.entries[key] = { status: 'finding', name: op.name, path: write.path, versionId: null, after: '', error: '' };
    this.matching = this.matching.then(() => this.match(key, write.created, since));
    return key;
  }

  private async match(key: number, created: boolean, since: string): Promise<void> {
    const entry = this.entries[key];
    try {
      const [versions, text] = await Promise.all([noteHistory(entry.path), currentText(entry.path)]);
      if (text === null) {
        entry.status = 'none';
        return;
      }
      entry.after = await sha256Hex(text);
      const v = created ? null : pickVersion(versions, since, this.claimed);
      if (v) this.claimed.add(v.id);
      entry.versionId = v?.id ?? null;
      entry.status = v || created ? 'ready' : 'none';
    } catch (e) {
      console.warn('[ossel] could not find what to undo:', e);
      entry.status = 'none';
    }
  }

  /** Waits until every breadcrumb seen so far has been matched (tests, and Undo pressed early). */
  matched(): Promise<void> {
    return this.matching;
  }

  /**
   * Undoes the write of entry `key`; without `confirmed` a note changed since asks first (the entry
   * shows the question). Answers the chat line that reports the undo, or null when nothing was done.
   */
  async undo(key: number, confirmed = false): Promise<string | null> {
    await this.matched();
    const entry = this.entries[key];
    if (!entry || !['ready', 'confirm', 'failed'].includes(entry.status)) return null;
    entry.status = 'working';
    entry.error = '';
    try {
      const session = activeNote.current?.path === entry.path ? activeNote.current : null;
      // The editor's waiting edit is on disk first, so it counts as a change made since.
      await session?.flush();
      const [versions, text] = await Promise.all([noteHistory(entry.path), currentText(entry.path)]);
      if (text === null) throw new Error(`${entry.path} no longer exists`);
      const hash = await sha256Hex(text);
      if (!confirmed && changedSince(entry, versions, hash)) {
        entry.status = 'confirm';
        return null;
      }
      if (entry.versionId === null) {
        await deleteNote(entry.path);
        noteList.changed();
        await session?.reloadIfShowing(entry.path);
      } else if (session) {
        if (!(await session.restoreVersion(entry.versionId, await noteVersion(entry.path, entry.versionId)))) {
          throw new Error(session.error || 'restore failed');
        }
      } else {
        const r = await restoreNote(entry.path, entry.versionId, hash);
        if (!r.ok) {
          // Changed between the check and the restore: ask again.
          entry.status = 'confirm';
          return null;
        }
      }
      entry.status = 'done';
      return entry.versionId === null
        ? `Undid ${entry.name} on ${entry.path} (moved to the trash)`
        : `Undid ${entry.name} on ${entry.path}`;
    } catch (e) {
      entry.status = 'failed';
      entry.error = errorText(e);
      return null;
    }
  }

  /** Keeps the note as it is: the question goes away and Undo is offered again. */
  keep(key: number): void {
    const entry = this.entries[key];
    if (entry?.status === 'confirm') entry.status = 'ready';
  }
}

/** True when the note is no longer as the tool left it: written since, or changed on disk. */
function changedSince(entry: UndoEntry, versions: readonly NoteVersion[], hash: string): boolean {
  if (hash !== entry.after) return true;
  // Any write after the tool's keeps a version newer than the one matched with it.
  return entry.versionId !== null && versions.findIndex((v) => v.id === entry.versionId) > 0;
}

/** The page's one record of undoable assistant writes. */
export const undoStore = new ToolUndo();
