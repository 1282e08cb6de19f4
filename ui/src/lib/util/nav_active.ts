// Which navigation button is lit for the current view.
import type { NavId, ViewId } from '../stores/navigation.svelte';

// A day is opened from the calendar, so the calendar stays lit on it.
const NOTES_VIEWS: ReadonlySet<ViewId> = new Set(['browse', 'note', 'search', 'tag']);

/** True when button `id` is active; `todayDaily` says the note view shows today's daily note. */
export function navActive(id: NavId, view: ViewId, chatOpen: boolean, todayDaily: boolean): boolean {
  if (id === 'chat') return chatOpen;
  if (id === 'daily') return view === 'note' && todayDaily;
  if (id === 'browse') return NOTES_VIEWS.has(view) && !(view === 'note' && todayDaily);
  if (id === 'calendar') return view === 'calendar' || view === 'day';
  return view === id;
}
