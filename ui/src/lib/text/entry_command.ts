// The slash commands the entry box handles itself; everything else goes to the assistant.

export type EntryCommand = { kind: 'help' } | { kind: 'clear' } | { kind: 'search'; query: string } | { kind: 'send' };

/** Reads trimmed entry text: "/help" and "/clear" in any case, "/search" alone or followed by a space and a query. */
export function entryCommand(text: string): EntryCommand {
  const lower = text.toLowerCase();
  if (lower === '/help') return { kind: 'help' };
  if (lower === '/clear') return { kind: 'clear' };
  if (lower === '/search' || lower.startsWith('/search ')) return { kind: 'search', query: text.slice(7).trim() };
  return { kind: 'send' };
}
