import { beforeEach, describe, expect, it } from 'vitest';
import { nav } from '../../src/lib/stores/navigation.svelte';
import { isTodayDailyPath } from '../../src/lib/text/day_format';
import { layout } from '../../src/lib/stores/layout.svelte';
import { appEvents } from '../../src/lib/stores/app_events';
import { breadcrumbFor, clickCrumb, crumbView } from '../../src/lib/stores/breadcrumbs';
import { navActive } from '../../src/lib/util/nav_active';

function resetUi() {
  nav.reset();
  layout.reset();
}

beforeEach(() => resetUi());

describe('setView overlays', () => {
  it('pressing help twice returns to the view before it', () => {
    nav.setView('graph');
    nav.setView('help');
    expect(nav.view).toBe('help');
    nav.setView('help');
    expect(nav.view).toBe('graph');
  });

  it('help then settings then settings returns to the view before help, not to help', () => {
    nav.setView('calendar');
    nav.setView('help');
    nav.setView('settings');
    expect(nav.prevView).toBe('calendar');
    nav.setView('settings');
    expect(nav.view).toBe('calendar');
  });

  it('chat toggles the panel and leaves the view alone', () => {
    nav.setView('media');
    nav.setView('chat');
    expect(layout.chatOpen).toBe(true);
    expect(nav.view).toBe('media');
    nav.setView('chat');
    expect(layout.chatOpen).toBe(false);
  });
});

describe('note navigation', () => {
  it('nav.setView("graph") while a note is open clears the note; openNote keeps prevView', () => {
    nav.setView('calendar');
    nav.openNote('a.md');
    expect(nav).toMatchObject({ view: 'note', prevView: 'calendar', activeNotePath: 'a.md' });
    nav.setView('graph');
    expect(nav).toMatchObject({ view: 'graph', prevView: 'graph', activeNotePath: null });
  });

  it('the other operations set view and prevView as their callers expect', () => {
    nav.setView('media');
    nav.openTag('##work');
    expect(nav).toMatchObject({ activeTag: '#work', view: 'tag', prevView: 'media' });
    nav.openSearch('  plan  ');
    expect(nav).toMatchObject({ activeSearch: 'plan', view: 'search', prevView: 'tag' });
    nav.openSearch('other');
    expect(nav.prevView).toBe('tag');
    nav.setBrowsePath('Projects');
    expect(nav).toMatchObject({ browsePath: 'Projects', view: 'browse', prevView: 'browse' });
    nav.openDay('2026-05-19');
    expect(nav).toMatchObject({ selectedDay: '2026-05-19', view: 'day', prevView: 'calendar' });
    const prefills: string[] = [];
    const off = appEvents.on('prefill-chat', ({ text }) => prefills.push(text));
    layout.prefillChat('hello');
    off();
    expect(prefills).toEqual(['hello']);
    expect(layout).toMatchObject({ chatOpen: true });
  });

  it('recognises only today\'s daily path', () => {
    const now = new Date(2026, 4, 19, 18, 5);
    const cases = [
      { name: 'daily folder', path: 'Dailies/2026-05-19.md', want: true },
      { name: 'vault root', path: '2026-05-19.md', want: true },
      { name: 'yesterday', path: 'Dailies/2026-05-18.md', want: false },
      { name: 'empty', path: '', want: false },
      { name: 'no extension', path: 'Dailies/2026-05-19', want: false },
    ];
    for (const c of cases) expect(isTodayDailyPath(c.path, now), c.name).toBe(c.want);
  });
});

describe('breadcrumbs', () => {
  const now = new Date(2026, 4, 19, 18, 5);

  it('describes every view', () => {
    const cases: { name: string; setup: () => void; parts: string[]; current: string | null }[] = [
      { name: 'note in folders', setup: () => nav.openNote('Projects/Web/plan.md'), parts: ['rivizoz', 'Projects', 'Web'], current: 'plan.md' },
      { name: 'browse root', setup: () => nav.setBrowsePath(''), parts: ['rivizoz'], current: null },
      { name: 'browse folder', setup: () => nav.setBrowsePath('A/B/C'), parts: ['rivizoz', 'A', 'B'], current: 'C' },
      { name: 'graph', setup: () => nav.setView('graph'), parts: [], current: 'Notes graph' },
      { name: 'calendar', setup: () => nav.setView('calendar'), parts: [], current: 'Today is May 19, 2026 · 6:05 PM' },
      { name: 'media', setup: () => nav.setView('media'), parts: ['Media'], current: null },
      { name: 'day', setup: () => nav.openDay('2026-05-19'), parts: ['Calendar'], current: 'Tue, May 19, 2026' },
      { name: 'tag', setup: () => nav.openTag('#work'), parts: ['rivizoz'], current: '#work' },
      { name: 'search', setup: () => nav.openSearch('x'), parts: ['rivizoz'], current: 'search: x' },
      { name: 'empty search', setup: () => nav.openSearch('  '), parts: ['rivizoz'], current: 'search' },
      { name: 'daily', setup: () => nav.setView('daily'), parts: ['rivizoz'], current: null },
    ];
    for (const c of cases) {
      resetUi();
      c.setup();
      expect(breadcrumbFor(crumbView(), nav.activeNotePath, now), c.name).toEqual({ parts: c.parts, current: c.current });
    }
  });

  it('shows the view underneath while help is up', () => {
    nav.setView('graph');
    nav.setView('help');
    expect(breadcrumbFor(crumbView(), nav.activeNotePath, now).current).toBe('Notes graph');
    clickCrumb(0);
    expect(nav.view).toBe('graph');
  });

  it('pressing a folder of the open note shows that folder', () => {
    nav.openNote('Projects/Web/plan.md');
    clickCrumb(1);
    expect(nav).toMatchObject({ view: 'browse', browsePath: 'Projects', activeNotePath: null });
  });

  it('pressing the root of a note goes to the vault root', () => {
    nav.openNote('Projects/Web/plan.md');
    clickCrumb(0);
    expect(nav).toMatchObject({ view: 'browse', browsePath: '' });
  });

  it('in browse, part i keeps the first i folders', () => {
    nav.setBrowsePath('A/B/C');
    clickCrumb(2);
    expect(nav.browsePath).toBe('A/B');
    clickCrumb(0);
    expect(nav.browsePath).toBe('');
  });

  it('in the day view the part returns to the calendar', () => {
    nav.openDay('2026-05-19');
    clickCrumb(0);
    expect(nav).toMatchObject({ view: 'calendar', prevView: 'calendar' });
  });

  it('elsewhere any part goes to the vault root', () => {
    nav.setBrowsePath('A');
    nav.openTag('x');
    clickCrumb(0);
    expect(nav).toMatchObject({ view: 'browse', browsePath: '' });
  });
});

describe('navigation bar active rule', () => {
  it('lights the right button', () => {
    const cases = [
      { name: 'chat open', id: 'chat', view: 'graph', chat: true, today: false, want: true },
      { name: 'daily on today', id: 'daily', view: 'note', chat: false, today: true, want: true },
      { name: 'notes not on today', id: 'browse', view: 'note', chat: false, today: true, want: false },
      { name: 'notes on other note', id: 'browse', view: 'note', chat: false, today: false, want: true },
      { name: 'notes not on day', id: 'browse', view: 'day', chat: false, today: false, want: false },
      { name: 'calendar on day', id: 'calendar', view: 'day', chat: false, today: false, want: true },
      { name: 'daily fallback view', id: 'daily', view: 'daily', chat: false, today: false, want: false },
      { name: 'calendar', id: 'calendar', view: 'calendar', chat: false, today: false, want: true },
      { name: 'graph off', id: 'graph', view: 'media', chat: false, today: false, want: false },
    ] as const;
    for (const c of cases) expect(navActive(c.id, c.view, c.chat, c.today), c.name).toBe(c.want);
  });
});
