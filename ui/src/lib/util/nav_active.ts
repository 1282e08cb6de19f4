// Which navigation button is lit for the current view.

// A day is opened from the calendar, so the calendar stays lit on it.
const NOTES_VIEWS: ReadonlySet<string> = new Set(['browse', 'note', 'search', 'tag']);

/**
 * True when button `id` ("chat" or a view's id) is active while `view` shows; `todayDaily` says the
 * note view shows today's daily note.
 */
export function navActive(id: string, view: string, chatOpen: boolean, todayDaily: boolean): boolean {
  if (id === 'chat') return chatOpen;
  if (id === 'daily') return view === 'note' && todayDaily;
  if (id === 'browse') return NOTES_VIEWS.has(view) && !(view === 'note' && todayDaily);
  if (id === 'calendar') return view === 'calendar' || view === 'day';
  return view === id;
}
