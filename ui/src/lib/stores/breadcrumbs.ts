// The top bar's breadcrumb: parts to press and the current item, and what pressing a part does.
import { ui, type ViewId } from './ui.svelte';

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

/** The breadcrumb of a view, reading browse folder, day, tag and query from `ui`. */
export function breadcrumbFor(view: ViewId | 'chat', notePath: string | null, now: Date = new Date()): Crumbs {
  switch (view) {
    case 'note':
      if (!notePath) return { parts: [ROOT_CRUMB], current: null };
      return { parts: [ROOT_CRUMB, ...folderParts(notePath)], current: lastSegment(notePath) };
    case 'browse': {
      const segs = ui.browsePath.split('/').filter((s) => s !== '');
      if (segs.length === 0) return { parts: [ROOT_CRUMB], current: null };
      return { parts: [ROOT_CRUMB, ...segs.slice(0, -1)], current: segs[segs.length - 1] };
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
      const d = parseDay(ui.selectedDay, now);
      return { parts: ['Calendar'], current: d.toLocaleDateString('en-US', { weekday: 'short', ...MONTH_DAY_YEAR }) };
    }
    case 'tag':
      return { parts: [ROOT_CRUMB], current: ui.activeTag ? `#${ui.activeTag}` : 'tags' };
    case 'search':
      return { parts: [ROOT_CRUMB], current: ui.activeSearch ? `search: ${ui.activeSearch}` : 'search' };
    default:
      return { parts: [ROOT_CRUMB], current: null };
  }
}

/** The view whose breadcrumb is shown: the one underneath while an overlay is up. */
export function crumbView(): ViewId {
  return ui.view === 'help' || ui.view === 'settings' ? ui.prevView : ui.view;
}

/** Navigates for a press on breadcrumb part `i` (0-based). */
export function clickCrumb(i: number): void {
  if (ui.view === 'help' || ui.view === 'settings') {
    ui.view = ui.prevView;
    return;
  }
  if (ui.view === 'day') {
    ui.view = 'calendar';
    ui.prevView = 'calendar';
    return;
  }
  if (ui.view === 'note' && ui.activeNotePath) {
    const folders = folderParts(ui.activeNotePath);
    ui.view = 'browse';
    ui.browsePath = i === 0 ? '' : folders.slice(0, i).join('/');
    ui.activeNotePath = null;
    return;
  }
  if (ui.view === 'browse') {
    ui.browsePath = i === 0 ? '' : ui.browsePath.split('/').filter((s) => s !== '').slice(0, i).join('/');
    return;
  }
  ui.view = 'browse';
  ui.browsePath = '';
}
