// The slash commands offered in the chat entry and listed in Help, and the completion list's rules:
// which commands match what was typed, and what each key does while the list is open.

export type SlashCommand = { name: string; args: string; description: string; builtin: boolean };

/** The built-in commands, in Help's order; `args` is the form of what follows the name. */
export const BUILT_IN_COMMANDS: SlashCommand[] = [
  { name: 'help', args: '', description: 'list all commands' },
  { name: 'clear', args: '', description: 'clear the chat log view (history kept)' },
  { name: 'task', args: '<text>', description: "add a checkbox to today's daily (append `at 6pm` to schedule a reminder)" },
  { name: 'search', args: '<text>', description: 'search notes by words or #hashtag — opens results above' },
  { name: 'save', args: '<path> <text>', description: 'append text to a note (creates if missing)' },
  { name: 'remember', args: '<rule>', description: "save a lasting rule to ossel's memory (dudozez.md)" },
  { name: 'wrong', args: '<what>', description: "log something ossel got wrong — it'll see it next time" },
  { name: 'new', args: '<desc>', description: 'have ossel create a new slash command' },
  { name: 'skill', args: '<desc>', description: 'draft a Claude Code skill into your notes for review' },
].map((c) => ({ ...c, builtin: true }));

/** The key Help shows: "/task <text>". */
export function commandKey(c: SlashCommand): string {
  return c.args ? `/${c.name} ${c.args}` : `/${c.name}`;
}

/** What is being completed: the name typed after a leading "/" before any space; null when no list applies. */
export function slashQuery(text: string): string | null {
  const m = /^\/(\S*)$/.exec(text);
  return m ? m[1].toLowerCase() : null;
}

/** Commands whose name starts with the query, then those that contain it; built-ins first in each group. */
export function matchCommands(all: SlashCommand[], query: string): SlashCommand[] {
  const q = query.toLowerCase();
  const seen = new Set<string>();
  const unique = all.filter((c) => (seen.has(c.name) ? false : (seen.add(c.name), true)));
  const starts = unique.filter((c) => c.name.toLowerCase().startsWith(q));
  const contains = unique.filter((c) => !c.name.toLowerCase().startsWith(q) && c.name.toLowerCase().includes(q));
  return [...starts, ...contains];
}

/** The user's commands from the server as list entries (names that clash with a built-in keep the built-in's place). */
export function userCommands(list: { name: string; description: string }[]): SlashCommand[] {
  return list.map((c) => ({ name: String(c.name), args: '', description: String(c.description ?? ''), builtin: false }));
}

export type MenuState = { open: boolean; index: number; count: number };
export type MenuAction = 'none' | 'move' | 'accept' | 'close' | 'submit';

/** Whether `query` is a whole command name, typed out: Enter then runs it instead of completing it. */
export function isWholeCommand(matches: SlashCommand[], query: string): boolean {
  const q = query.toLowerCase();
  return q !== '' && matches.some((c) => c.name.toLowerCase() === q);
}

/**
 * One key press while the list may be open: arrows move (wrapping), Enter and Tab accept, Escape
 * closes; Enter on a `whole` command name submits the entry as typed. Keys that do not concern an
 * open list answer 'none' and leave the state as it was.
 */
export function menuKey(state: MenuState, key: string, whole = false): { state: MenuState; action: MenuAction } {
  if (!state.open || state.count === 0) return { state, action: 'none' };
  if (key === 'Enter' && whole) return { state: { ...state, open: false }, action: 'submit' };
  switch (key) {
    case 'ArrowDown':
      return { state: { ...state, index: (state.index + 1) % state.count }, action: 'move' };
    case 'ArrowUp':
      return { state: { ...state, index: (state.index - 1 + state.count) % state.count }, action: 'move' };
    case 'Enter':
    case 'Tab':
      return { state: { ...state, open: false }, action: 'accept' };
    case 'Escape':
      return { state: { ...state, open: false }, action: 'close' };
    default:
      return { state, action: 'none' };
  }
}

/** The entry text after accepting a command: its name and a space when it takes an argument. */
export function acceptedText(c: SlashCommand): string {
  return c.args || !c.builtin ? `/${c.name} ` : `/${c.name}`;
}
