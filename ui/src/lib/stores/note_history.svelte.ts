// The note view's history panel: the open note's kept versions, the one chosen with its text, and
// putting it back through the note's session (the same conflict-safe path as typing).
import { noteHistory, noteVersion, type NoteVersion } from '../api/history';
import { errorText } from '../api/sidecar';
import { Loader } from './loader.svelte';
import type { NoteSession } from './note_session.svelte';

export class NoteHistory {
  /** The note whose history shows; null while the panel is closed. */
  path = $state<string | null>(null);
  readonly versions = new Loader<NoteVersion[]>([]);
  /** The chosen version's text, for the diff against the note as it is now. */
  readonly chosen = new Loader<{ id: string; text: string } | null>(null);
  restoring = $state(false);
  error = $state('');

  /** Opens the panel on `path`, or closes it when it already shows that note. */
  toggle(path: string | null): void {
    if (!path || this.path === path) this.close();
    else void this.show(path);
  }

  async show(path: string): Promise<void> {
    this.path = path;
    this.error = '';
    this.chosen.clear();
    await this.versions.load(() => noteHistory(path));
  }

  close(): void {
    this.path = null;
    this.versions.clear();
    this.chosen.clear();
    this.error = '';
  }

  /** Reads the text of one version of the note shown. */
  choose(id: string): Promise<void> {
    const path = this.path;
    if (!path) return Promise.resolve();
    return this.chosen.load(async () => ({ id, text: await noteVersion(path, id) }));
  }

  /** Puts the chosen version back into `session`'s note, then lists the versions anew (the replaced text is one now). */
  async restore(session: NoteSession): Promise<void> {
    const v = this.chosen.data;
    const path = this.path;
    if (!v || !path || session.path !== path || this.restoring) return;
    this.restoring = true;
    this.error = '';
    try {
      if (!(await session.restoreVersion(v.id, v.text))) throw new Error(session.error || 'restore failed');
      if (this.path === path) {
        this.chosen.clear();
        await this.versions.load(() => noteHistory(path), { keep: true });
      }
    } catch (e) {
      this.error = errorText(e);
    } finally {
      this.restoring = false;
    }
  }
}

/** The one history panel of the note view; the top bar's History button opens it. */
export const noteHistoryPanel = new NoteHistory();
