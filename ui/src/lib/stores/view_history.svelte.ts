// Alt+Left / Alt+Right: back and forward through the views and notes shown in this session.
import { NavHistory } from './nav_history';
import { nav, type ViewId } from './navigation.svelte';

/** One place the user was: a view and what it showed (note path, folder, tag, query or day). */
export type Place = { view: ViewId; what: string };

// Views that are not places: overlays close on "back", the splash is left behind for good.
const NOT_PLACES: ReadonlySet<ViewId> = new Set(['splash', 'help', 'settings']);

/** The place shown now, or null when the view is not one to return to. */
export function placeOf(s: Pick<typeof nav, 'view' | 'activeNotePath' | 'browsePath' | 'activeTag' | 'activeSearch' | 'selectedDay'>): Place | null {
  if (NOT_PLACES.has(s.view)) return null;
  const what =
    s.view === 'note' ? s.activeNotePath
    : s.view === 'browse' ? s.browsePath
    : s.view === 'tag' ? s.activeTag
    : s.view === 'search' ? s.activeSearch
    : s.view === 'day' ? s.selectedDay
    : '';
  return { view: s.view, what: what ?? '' };
}

const samePlace = (a: Place, b: Place) => a.view === b.view && a.what === b.what;

function show(p: Place): void {
  switch (p.view) {
    case 'note': return nav.openNote(p.what);
    case 'browse': return nav.setBrowsePath(p.what);
    case 'tag': return nav.openTag(p.what);
    case 'search': return nav.openSearch(p.what);
    case 'day': return nav.openDay(p.what);
    default: return nav.setView(p.view);
  }
}

export class ViewHistory {
  private readonly places = new NavHistory<Place>(samePlace);

  /** Records every place shown from now on; returns the stop function. */
  track(): () => void {
    return $effect.root(() => {
      $effect(() => {
        const p = placeOf(nav);
        if (p) this.places.visit(p);
      });
    });
  }

  /** Back one place; an open help or settings page just closes. */
  back(): void {
    if (nav.view === 'help' || nav.view === 'settings') return nav.setView(nav.view);
    const p = this.places.back();
    if (p) show(p);
  }

  forward(): void {
    if (nav.view === 'help' || nav.view === 'settings') nav.setView(nav.view);
    const p = this.places.forward();
    if (p) show(p);
  }
}

/** The page's one back/forward list. */
export const viewHistory = new ViewHistory();
