// The shared app state `ui` and the navigation operations that act on it.
import { createDaily, getDaily, setPrivacy } from '../api/notes';
import { notesChanged } from './note_list';
import { flushActiveNote } from './note_flush';
import { rememberNote } from './recent_notes';

export type ViewId =
  | 'splash' | 'daily' | 'browse' | 'graph' | 'calendar' | 'media' | 'note'
  | 'help' | 'settings' | 'day' | 'tag' | 'search';
export type NavId = ViewId | 'chat';

export type UiState = {
  view: ViewId;
  prevView: ViewId;
  chatHeight: number;
  chatOpen: boolean;
  entryHeight: number;
  activeNotePath: string | null;
  activePrivacy: 'sharable' | 'locked';
  privacyBump: number;
  selectedDay: string | null;
  browsePath: string;
  activeTag: string | null;
  activeSearch: string | null;
  mediaRefresh: number;
  noteImageInsert: { path: string; nonce: number } | null;
  chatPrefill: string;
};

export function defaultUi(): UiState {
  return {
    view: 'browse', prevView: 'browse', chatHeight: 180, chatOpen: false, entryHeight: 120,
    activeNotePath: null, activePrivacy: 'sharable', privacyBump: 0, selectedDay: null, browsePath: '',
    activeTag: null, activeSearch: null, mediaRefresh: 0, noteImageInsert: null, chatPrefill: '',
  };
}

/** The one observable state record of the page. */
export const ui: UiState = $state(defaultUi());

/** Puts every field back to its default (tests). */
export function resetUi(): void {
  Object.assign(ui, defaultUi());
}

const OVERLAYS: ReadonlySet<ViewId> = new Set(['help', 'settings']);

/** Switches view; "chat" toggles the panel, help and settings are overlays that remember where to return. */
export function setView(id: NavId): void {
  if (id === 'chat') {
    ui.chatOpen = !ui.chatOpen;
    return;
  }
  if (OVERLAYS.has(id)) {
    if (ui.view === id) {
      ui.view = ui.prevView;
      return;
    }
    if (!OVERLAYS.has(ui.view)) ui.prevView = ui.view;
    ui.view = id;
    return;
  }
  if (id !== 'note') ui.activeNotePath = null;
  ui.view = id;
  ui.prevView = id;
}

/** Shows a note; where "back" leads stays as it was. */
export function openNote(path: string): void {
  rememberNote(path);
  ui.activeNotePath = path;
  ui.view = 'note';
}

export function openTag(tag: string): void {
  ui.activeTag = tag.startsWith('#') ? tag.slice(1) : tag;
  ui.prevView = ui.view;
  ui.view = 'tag';
}

export function openSearch(query: string): void {
  ui.activeSearch = query.trim();
  if (ui.view !== 'search') ui.prevView = ui.view;
  ui.view = 'search';
}

export function setBrowsePath(path: string): void {
  ui.browsePath = path;
  ui.view = 'browse';
  ui.prevView = 'browse';
}

export function openDay(date: string): void {
  ui.selectedDay = date;
  ui.view = 'day';
  ui.prevView = 'calendar';
}

export function prefillChat(text: string): void {
  ui.chatPrefill = text;
  if (!ui.chatOpen) ui.chatOpen = true;
}

/** Opens today's daily note, created if missing; any failure falls back to the daily view. */
export async function openDaily(): Promise<void> {
  try {
    const daily = await getDaily();
    await createDaily();
    if (!daily.exists) notesChanged();
    ui.privacyBump++;
    openNote(daily.path);
  } catch (e) {
    console.warn('[ossel] open daily failed:', e);
    ui.view = 'daily';
    ui.prevView = 'daily';
  }
}

/** Local date as YYYY-MM-DD. */
export function localDate(d: Date = new Date()): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

export function isTodayDailyPath(path: string | null | undefined, now: Date = new Date()): boolean {
  if (!path) return false;
  return path.endsWith(`${localDate(now)}.md`);
}

/**
 * Flips the open note between locked and sharable. A waiting edit is saved first: the reload that
 * follows would otherwise write the old privacy row back over the change.
 */
export async function toggleActivePrivacy(): Promise<void> {
  const path = ui.activeNotePath;
  if (!path) return;
  const old = ui.activePrivacy;
  const next = old === 'locked' ? 'sharable' : 'locked';
  ui.activePrivacy = next;
  try {
    await flushActiveNote();
    await setPrivacy(path, next);
    ui.privacyBump++;
  } catch (e) {
    console.warn('[ossel] privacy change failed:', e);
    ui.activePrivacy = old;
  }
}
