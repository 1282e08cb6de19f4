// Settling a sync tool's conflict copy of the open note: compare it, merge it in, or keep one side.
// The result is saved through the note's conflict-safe path, the copy goes to the trash, and the
// chat says what was done.
import { noteHistory, noteVersion } from '../api/history';
import { deleteNote, getNote, type NoteCopy } from '../api/notes';
import { errorText } from '../api/sidecar';
import { mergeCopy } from '../text/merge';
import { chatStore } from './chat.svelte';
import { noteList } from './note_list';
import type { NoteSession } from './note_session.svelte';

/** How many kept versions a merge looks at for the common one (newest first). */
const BASE_CANDIDATES = 10;

export type CopyChoice = 'merge' | 'mine' | 'other';

const fileName = (path: string) => path.slice(path.lastIndexOf('/') + 1);

/**
 * The texts a merge is tried against, newest first: the kept versions of the note and of the copy
 * (a sync tool that renamed the note to make the copy took the note's history along).
 */
async function keptVersions(paths: string[]): Promise<string[]> {
  const lists = await Promise.all(paths.map(async (path) => (await noteHistory(path)).map((v) => ({ path, ...v }))));
  const newest = lists.flat().sort((x, y) => (x.time < y.time ? 1 : x.time > y.time ? -1 : 0)).slice(0, BASE_CANDIDATES);
  return Promise.all(newest.map((v) => noteVersion(v.path, v.id)));
}

export class NoteCopies {
  /** The copy being compared, with its text; null while no comparison shows. */
  compared = $state<{ copy: NoteCopy; text: string } | null>(null);
  busy = $state(false);
  error = $state('');
  /** What the last settled copy did, shown under the banner. */
  notice = $state('');

  constructor(private readonly session: NoteSession) {}

  /** Shows the line diff between the note and `copy`, or hides it when it already shows. */
  async compare(copy: NoteCopy): Promise<void> {
    if (this.compared?.copy.path === copy.path) {
      this.compared = null;
      return;
    }
    this.error = '';
    try {
      const r = await getNote(copy.path);
      this.compared = { copy, text: r.content };
    } catch (e) {
      this.error = errorText(e);
    }
  }

  /** Settles `copy` as chosen: the note gets the merge, stays as it is, or takes the copy's text. */
  async settle(copy: NoteCopy, choice: CopyChoice): Promise<void> {
    const s = this.session;
    const path = s.path;
    if (!path || this.busy) return;
    this.busy = true;
    this.error = '';
    this.notice = '';
    try {
      // The waiting edit is part of "mine".
      await s.flush();
      const theirs = (await getNote(copy.path)).content;
      let conflicts = 0;
      if (choice !== 'mine') {
        let text = theirs;
        if (choice === 'merge') {
          const merged = mergeCopy(s.text, theirs, await keptVersions([path, copy.path]));
          text = merged.text;
          conflicts = merged.conflicts;
        }
        if (!(await s.replaceText(text))) throw new Error(s.error || `${path} could not be saved`);
      }
      await deleteNote(copy.path);
      noteList.changed();
      s.conflicts = s.conflicts.filter((c) => c.path !== copy.path);
      if (this.compared?.copy.path === copy.path) this.compared = null;
      this.notice = noticeFor(choice, fileName(copy.path), conflicts);
      chatStore.addAssistantTurn(`${this.notice} (${path})`);
    } catch (e) {
      this.error = errorText(e);
    } finally {
      this.busy = false;
    }
  }
}

/** Says once in the chat that the server merged a daily note's conflict copies (it names each merge once). */
export function tellMergedCopies(paths: readonly string[]): void {
  if (paths.length === 0) return;
  const names = paths.map(fileName).join(', ');
  chatStore.addAssistantTurn(`Merged the daily note's copy from another device (${names}): both devices' lines are in it; the copy is in the trash.`);
}

/** The sentence that tells what settling a copy did. */
export function noticeFor(choice: CopyChoice, copyName: string, conflicts: number): string {
  const trashed = `${copyName} is in the trash.`;
  if (choice === 'mine') return `Kept this note as it was; ${trashed}`;
  if (choice === 'other') return `Took the other device's text; ${trashed}`;
  if (conflicts === 0) return `Merged the other device's changes; ${trashed}`;
  const n = conflicts === 1 ? '1 change' : `${conflicts} changes`;
  return `Merged, but ${n} could not be settled: both sides stand between the marker lines. ${trashed}`;
}
