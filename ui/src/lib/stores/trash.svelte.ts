// The trash as browse shows it: deleted notes and folders, restoring one, emptying it all.
import { emptyTrash, listTrash, restoreTrash, type TrashItem } from '../api/history';
import { errorText } from '../api/sidecar';
import { Loader } from './loader.svelte';
import { noteList } from './note_list';

export class Trash {
  readonly items = new Loader<TrashItem[]>([]);
  /** The item being restored, or "*" while the trash is emptied. */
  busy = $state<string | null>(null);
  error = $state('');

  refresh(keep = false): Promise<void> {
    return this.items.load(listTrash, { keep });
  }

  /** Puts an item back; answers where it is now, or null when it failed. */
  async restore(id: string): Promise<string | null> {
    if (this.busy) return null;
    this.busy = id;
    this.error = '';
    try {
      const path = await restoreTrash(id);
      noteList.changed();
      await this.refresh(true);
      return path;
    } catch (e) {
      this.error = errorText(e);
      return null;
    } finally {
      this.busy = null;
    }
  }

  /** Removes everything in the trash for good. */
  async empty(): Promise<void> {
    if (this.busy) return;
    this.busy = '*';
    this.error = '';
    try {
      await emptyTrash();
      await this.refresh(true);
    } catch (e) {
      this.error = errorText(e);
    } finally {
      this.busy = null;
    }
  }
}
