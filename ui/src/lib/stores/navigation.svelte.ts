// Which view is shown and what it shows: the open note, browse folder, tag, search and day.
import { createDaily, getDaily } from '../api/daily';
import { noteList } from './note_list';
import { rememberNote } from './recent_notes';
import { layout } from './layout.svelte';
import { appEvents } from './app_events';
import { tellMergedCopies } from './note_copies.svelte';

export type ViewId =
  | 'splash' | 'daily' | 'browse' | 'graph' | 'calendar' | 'media' | 'note'
  | 'help' | 'settings' | 'day' | 'tag' | 'search';
export type NavId = ViewId | 'chat';

const OVERLAYS: ReadonlySet<ViewId> = new Set(['help', 'settings']);

export class Navigation {
  #view = $state<ViewId>('browse');
  #viewWatchers = new Set<(view: ViewId) => void>();

  /** The view shown. */
  get view(): ViewId {
    return this.#view;
  }

  set view(next: ViewId) {
    if (next === this.#view) return;
    this.#view = next;
    for (const watch of [...this.#viewWatchers]) watch(next);
  }

  /**
   * Calls `watch` at each change of view, at the assignment itself: before any effect runs and
   * before the next view is built, so a view can let go of what it holds at once. Answers a
   * function that ends the watch.
   */
  watchView(watch: (view: ViewId) => void): () => void {
    this.#viewWatchers.add(watch);
    return () => void this.#viewWatchers.delete(watch);
  }
  /** Where "back" and closing an overlay lead. */
  prevView = $state<ViewId>('browse');
  activeNotePath = $state<string | null>(null);
  selectedDay = $state<string | null>(null);
  browsePath = $state('');
  activeTag = $state<string | null>(null);
  activeSearch = $state<string | null>(null);

  /** Switches view; "chat" toggles the panel, help and settings are overlays that remember where to return. */
  setView(id: NavId): void {
    if (id === 'chat') {
      layout.toggleChat();
      return;
    }
    if (OVERLAYS.has(id)) {
      if (this.view === id) {
        this.view = this.prevView;
        return;
      }
      if (!OVERLAYS.has(this.view)) this.prevView = this.view;
      this.view = id;
      return;
    }
    if (id !== 'note') this.activeNotePath = null;
    this.view = id;
    this.prevView = id;
  }

  /** Closes the help or settings overlay, back to the view underneath. */
  closeOverlay(): void {
    this.view = this.prevView;
  }

  /** Shows `folder` in the browse view (a breadcrumb press); `leaveNote` also closes the open note. Where "back" leads stays. */
  browseTo(folder: string, leaveNote = false): void {
    this.view = 'browse';
    this.browsePath = folder;
    if (leaveNote) this.activeNotePath = null;
  }

  /** The open note was renamed to `path`. */
  noteRenamed(path: string): void {
    this.activeNotePath = path;
  }

  /** Shows `id` with nothing else to return to (the first run; the calendar again from a day). */
  startAt(id: ViewId): void {
    this.view = id;
    this.prevView = id;
  }

  /** Shows a note; where "back" leads stays as it was. */
  openNote(path: string): void {
    rememberNote(path);
    this.activeNotePath = path;
    this.view = 'note';
  }

  openTag(tag: string): void {
    this.activeTag = tag.startsWith('#') ? tag.slice(1) : tag;
    this.prevView = this.view;
    this.view = 'tag';
  }

  openSearch(query: string): void {
    this.activeSearch = query.trim();
    if (this.view !== 'search') this.prevView = this.view;
    this.view = 'search';
  }

  setBrowsePath(path: string): void {
    this.browsePath = path;
    this.view = 'browse';
    this.prevView = 'browse';
  }

  openDay(date: string): void {
    this.selectedDay = date;
    this.view = 'day';
    this.prevView = 'calendar';
  }

  /** Opens today's daily note, created if missing; any failure falls back to the daily view. */
  async openDaily(): Promise<void> {
    try {
      const daily = await getDaily();
      tellMergedCopies(daily.merged_copies);
      await createDaily();
      if (!daily.exists) noteList.changed();
      // Creating may have rewritten the header of a note already on screen.
      appEvents.emit('note-rewritten', { path: daily.path });
      this.openNote(daily.path);
    } catch (e) {
      console.warn('[ossel] open daily failed:', e);
      this.startAt('daily');
    }
  }

  /** Back to the defaults (tests). */
  reset(): void {
    this.view = 'browse';
    this.prevView = 'browse';
    this.activeNotePath = null;
    this.selectedDay = null;
    this.browsePath = '';
    this.activeTag = null;
    this.activeSearch = null;
  }
}

/** The page's one navigation state. */
export const nav = new Navigation();
