import { describe, expect, it } from 'vitest';
import {
  acceptedText, BUILT_IN_COMMANDS, commandKey, isWholeCommand, matchCommands, menuKey, slashQuery, userCommands, type MenuState,
} from '../../src/lib/text/slash_commands';

const all = [...BUILT_IN_COMMANDS, ...userCommands([{ name: 'standup', description: 'plan the day' }, { name: 'save-link', description: 'x' }])];

describe('slash completion list', () => {
  it('opens only while a command name is being typed', () => {
    const cases: [string, string | null][] = [
      ['/', ''],
      ['/Sa', 'sa'],
      ['/task', 'task'],
      ['/task buy milk', null],
      ['/task ', null],
      ['hello /task', null],
      ['', null],
      [' /task', null],
    ];
    for (const [text, want] of cases) expect(slashQuery(text), JSON.stringify(text)).toBe(want);
  });

  it('matches by name prefix first, then by containment, built-ins before user commands', () => {
    const names = (q: string) => matchCommands(all, q).map((c) => c.name);
    expect(names('')).toEqual([...BUILT_IN_COMMANDS.map((c) => c.name), 'standup', 'save-link']);
    expect(names('s')).toEqual(['search', 'save', 'skill', 'standup', 'save-link', 'task']);
    expect(names('sav')).toEqual(['save', 'save-link']);
    expect(names('ink')).toEqual(['save-link']);
    expect(names('zzz')).toEqual([]);
    // A user command named like a built-in is listed once, in the built-in's place.
    expect(matchCommands([...all, ...userCommands([{ name: 'task', description: 'mine' }])], 'task').map((c) => c.description)).toEqual([
      BUILT_IN_COMMANDS.find((c) => c.name === 'task')!.description,
    ]);
  });

  it('moves with the arrows (wrapping), accepts with Enter or Tab, closes with Escape', () => {
    const s: MenuState = { open: true, index: 0, count: 3 };
    const cases: { key: string; from: MenuState; index: number; open: boolean; action: string }[] = [
      { key: 'ArrowDown', from: s, index: 1, open: true, action: 'move' },
      { key: 'ArrowDown', from: { ...s, index: 2 }, index: 0, open: true, action: 'move' },
      { key: 'ArrowUp', from: s, index: 2, open: true, action: 'move' },
      { key: 'Enter', from: { ...s, index: 1 }, index: 1, open: false, action: 'accept' },
      { key: 'Tab', from: { ...s, index: 2 }, index: 2, open: false, action: 'accept' },
      { key: 'Escape', from: s, index: 0, open: false, action: 'close' },
      { key: 'a', from: s, index: 0, open: true, action: 'none' },
      { key: 'Enter', from: { ...s, open: false }, index: 0, open: false, action: 'none' },
      { key: 'ArrowDown', from: { open: true, index: 0, count: 0 }, index: 0, open: true, action: 'none' },
    ];
    for (const c of cases) {
      const r = menuKey(c.from, c.key);
      expect([r.state.index, r.state.open, r.action], `${c.key} from ${JSON.stringify(c.from)}`).toEqual([c.index, c.open, c.action]);
    }
  });

  it('runs a command typed out in full on Enter and completes only a partial one', () => {
    const open: MenuState = { open: true, index: 0, count: 2 };
    const cases: { typed: string; key: string; action: string }[] = [
      { typed: 'search', key: 'Enter', action: 'submit' },
      { typed: 'HELP', key: 'Enter', action: 'submit' },
      { typed: 'clear', key: 'Enter', action: 'submit' },
      { typed: 'standup', key: 'Enter', action: 'submit' },
      // a whole name runs even when a longer one starts with it
      { typed: 'save', key: 'Enter', action: 'submit' },
      { typed: 'sav', key: 'Enter', action: 'accept' },
      { typed: 'sea', key: 'Enter', action: 'accept' },
      { typed: '', key: 'Enter', action: 'accept' },
      // Tab always completes
      { typed: 'search', key: 'Tab', action: 'accept' },
    ];
    for (const c of cases) {
      const whole = isWholeCommand(matchCommands(all, c.typed), c.typed);
      expect(menuKey(open, c.key, whole).action, `/${c.typed} + ${c.key}`).toBe(c.action);
    }
  });

  it('fills the entry with the command, leaving room for its argument', () => {
    const by = (n: string) => all.find((c) => c.name === n)!;
    expect(acceptedText(by('task'))).toBe('/task ');
    expect(acceptedText(by('help'))).toBe('/help');
    expect(acceptedText(by('standup'))).toBe('/standup ');
    expect(BUILT_IN_COMMANDS.map(commandKey)).toEqual([
      '/help', '/clear', '/task <text>', '/search <text>', '/save <path> <text>', '/remember <rule>', '/wrong <what>', '/new <desc>', '/skill <desc>',
    ]);
  });
});
