// The top bar's breadcrumb: parts to press and the current item, and what pressing a part does.
import { nav, type ViewId } from './navigation.svelte';

/** The root crumb until the vault folder's own name is known. */
export const ROOT_CRUMB = 'rivizoz';

export type Crumbs = { parts: string[]; current: string | null };

const MONTH_DAY_YEAR: Intl.DateTimeFormatOptions = { month: 'long', day: 'numeric', year: 'numeric' };

function folderParts(path: string): string[] {
  return path.split('/').filter((s) => s !== '').slice(0, -1);
}

function lastSegment(path: string): string {
  const segs = path.split('/').filter((s) => s !== '');
  return segs[segs.length - 1] ?? path;
}

/** Parses "YYYY-MM-DD" as a local date. */
function parseDay(day: string | null, now: Date): Date {
  const m = day ? /^(\d{4})-(\d{2})-(\d{2})$/.exec(day) : null;
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : now;
}

/** The breadcrumb of a view, reading browse folder, day, tag and query from `nav`; `root` names the vault. */
export function breadcrumbFor(view: ViewId | 'chat', notePath: string | null, now: Date = new Date(), root = ROOT_CRUMB): Crumbs {
  switch (view) {
    case 'note':
      if (!notePath) return { parts: [root], current: null };
      return { parts: [root, ...folderParts(notePath)], current: lastSegment(notePath) };
    case 'browse': {
      const segs = nav.browsePath.split('/').filter((s) => s !== '');
      if (segs.length === 0) return { parts: [root], current: null };
      return { parts: [root, ...segs.slice(0, -1)], current: segs[segs.length - 1] };
    }
    case 'graph':
      return { parts: [], current: 'Notes graph' };
    case 'calendar': {
      const date = now.toLocaleDateString('en-US', MONTH_DAY_YEAR);
      const time = now.toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' });
      return { parts: [], current: `Today is ${date} · ${time}` };
    }
    case 'media':
      return { parts: ['Media'], current: null };
    case 'help':
      return { parts: [], current: 'Help' };
    case 'settings':
      return { parts: [], current: 'Settings' };
    case 'day': {
      const d = parseDay(nav.selectedDay, now);
      return { parts: ['Calendar'], current: d.toLocaleDateString('en-US', { weekday: 'short', ...MONTH_DAY_YEAR }) };
    }
    case 'tag':
      return { parts: [root], current: nav.activeTag ? `#${nav.activeTag}` : 'tags' };
    case 'search':
      return { parts: [root], current: nav.activeSearch ? `search: ${nav.activeSearch}` : 'search' };
    default:
      return { parts: [root], current: null };
  }
}

/** The view whose breadcrumb is shown: the one underneath while an overlay is up. */
export function crumbView(): ViewId {
  return nav.view === 'help' || nav.view === 'settings' ? nav.prevView : nav.view;
}

/** Navigates for a press on breadcrumb part `i` (0-based). */
export function clickCrumb(i: number): void {
  if (nav.view === 'help' || nav.view === 'settings') {
    nav.closeOverlay();
    return;
  }
  if (nav.view === 'day') {
    nav.startAt('calendar');
    return;
  }
  if (nav.view === 'note' && nav.activeNotePath) {
    const folders = folderParts(nav.activeNotePath);
    nav.browseTo(i === 0 ? '' : folders.slice(0, i).join('/'), true);
    return;
  }
  if (nav.view === 'browse') {
    nav.browseTo(i === 0 ? '' : nav.browsePath.split('/').filter((s) => s !== '').slice(0, i).join('/'));
    return;
  }
  nav.browseTo('');
}
