import { beforeEach, describe, expect, it } from 'vitest';
import {
  isTodayDailyPath, openDay, openNote, openSearch, openTag, prefillChat, resetUi, setBrowsePath, setView, ui,
} from '../../src/lib/stores/ui.svelte';
import { breadcrumbFor, clickCrumb, crumbView } from '../../src/lib/stores/breadcrumbs';
import { navActive } from '../../src/lib/stores/nav_active';

beforeEach(() => resetUi());

describe('setView overlays', () => {
  it('pressing help twice returns to the view before it', () => {
    setView('graph');
    setView('help');
    expect(ui.view).toBe('help');
    setView('help');
    expect(ui.view).toBe('graph');
  });

  it('help then settings then settings returns to the view before help, not to help', () => {
    setView('calendar');
    setView('help');
    setView('settings');
    expect(ui.prevView).toBe('calendar');
    setView('settings');
    expect(ui.view).toBe('calendar');
  });

  it('chat toggles the panel and leaves the view alone', () => {
    setView('media');
    setView('chat');
    expect(ui.chatOpen).toBe(true);
    expect(ui.view).toBe('media');
    setView('chat');
    expect(ui.chatOpen).toBe(false);
  });
});

describe('note navigation', () => {
  it('setView("graph") while a note is open clears the note; openNote keeps prevView', () => {
    setView('calendar');
    openNote('a.md');
    expect(ui).toMatchObject({ view: 'note', prevView: 'calendar', activeNotePath: 'a.md' });
    setView('graph');
    expect(ui).toMatchObject({ view: 'graph', prevView: 'graph', activeNotePath: null });
  });

  it('the other operations set view and prevView as their callers expect', () => {
    setView('media');
    openTag('##work');
    expect(ui).toMatchObject({ activeTag: '#work', view: 'tag', prevView: 'media' });
    openSearch('  plan  ');
    expect(ui).toMatchObject({ activeSearch: 'plan', view: 'search', prevView: 'tag' });
    openSearch('other');
    expect(ui.prevView).toBe('tag');
    setBrowsePath('Projects');
    expect(ui).toMatchObject({ browsePath: 'Projects', view: 'browse', prevView: 'browse' });
    openDay('2026-05-19');
    expect(ui).toMatchObject({ selectedDay: '2026-05-19', view: 'day', prevView: 'calendar' });
    prefillChat('hello');
    expect(ui).toMatchObject({ chatPrefill: 'hello', chatOpen: true });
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
      { name: 'note in folders', setup: () => openNote('Projects/Web/plan.md'), parts: ['rivizoz', 'Projects', 'Web'], current: 'plan.md' },
      { name: 'browse root', setup: () => setBrowsePath(''), parts: ['rivizoz'], current: null },
      { name: 'browse folder', setup: () => setBrowsePath('A/B/C'), parts: ['rivizoz', 'A', 'B'], current: 'C' },
      { name: 'graph', setup: () => setView('graph'), parts: [], current: 'Notes graph' },
      { name: 'calendar', setup: () => setView('calendar'), parts: [], current: 'Today is May 19, 2026 · 6:05 PM' },
      { name: 'media', setup: () => setView('media'), parts: ['Media'], current: null },
      { name: 'day', setup: () => openDay('2026-05-19'), parts: ['Calendar'], current: 'Tue, May 19, 2026' },
      { name: 'tag', setup: () => openTag('#work'), parts: ['rivizoz'], current: '#work' },
      { name: 'search', setup: () => openSearch('x'), parts: ['rivizoz'], current: 'search: x' },
      { name: 'empty search', setup: () => openSearch('  '), parts: ['rivizoz'], current: 'search' },
      { name: 'daily', setup: () => setView('daily'), parts: ['rivizoz'], current: null },
    ];
    for (const c of cases) {
      resetUi();
      c.setup();
      expect(breadcrumbFor(crumbView(), ui.activeNotePath, now), c.name).toEqual({ parts: c.parts, current: c.current });
    }
  });

  it('shows the view underneath while help is up', () => {
    setView('graph');
    setView('help');
    expect(breadcrumbFor(crumbView(), ui.activeNotePath, now).current).toBe('Notes graph');
    clickCrumb(0);
    expect(ui.view).toBe('graph');
  });

  it('pressing a folder of the open note shows that folder', () => {
    openNote('Projects/Web/plan.md');
    clickCrumb(1);
    expect(ui).toMatchObject({ view: 'browse', browsePath: 'Projects', activeNotePath: null });
  });

  it('pressing the root of a note goes to the vault root', () => {
    openNote('Projects/Web/plan.md');
    clickCrumb(0);
    expect(ui).toMatchObject({ view: 'browse', browsePath: '' });
  });

  it('in browse, part i keeps the first i folders', () => {
    setBrowsePath('A/B/C');
    clickCrumb(2);
    expect(ui.browsePath).toBe('A/B');
    clickCrumb(0);
    expect(ui.browsePath).toBe('');
  });

  it('in the day view the part returns to the calendar', () => {
    openDay('2026-05-19');
    clickCrumb(0);
    expect(ui).toMatchObject({ view: 'calendar', prevView: 'calendar' });
  });

  it('elsewhere any part goes to the vault root', () => {
    setBrowsePath('A');
    openTag('x');
    clickCrumb(0);
    expect(ui).toMatchObject({ view: 'browse', browsePath: '' });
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
