// What a tool operation of a reply looks like in the chat: its breadcrumb label and the note it links to,
// and what the interface does about it (refresh the day views, recheck the open note).

/** A tool operation of a reply; `undoKey` names its entry in the undo list when it changed a note. */
export type ToolOp = { name: string; args: Record<string, unknown>; result: string; undoKey?: number };

/** Tools whose operations are not shown at all. */
const HIDDEN: ReadonlySet<string> = new Set(['read_chatlog', 'read_activity', 'read_note']);

/** Tools that change reminders or tasks: after them the upcoming list and the open day are reloaded. */
export const DAY_TOOLS: ReadonlySet<string> = new Set(['set_reminder', 'cancel_reminder', 'complete_task', 'edit_reminder']);

/** Tools that only read: after them the open note needs no recheck. */
const READ_ONLY: ReadonlySet<string> = new Set([
  'read_chatlog', 'read_activity', 'read_note', 'search_notes', 'list_tags', 'open_inline_note', 'export_pdf',
]);

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

/** The breadcrumb text after "» "; empty means the operation is not shown. */
export function toolLabel(op: ToolOp): string {
  const path = text(op.args.path);
  switch (op.name) {
    case 'create_note': return `created ${path}`;
    case 'append_to_note': return `appended to ${path}`;
    case 'edit_note': return `edited ${path}`;
    // The move is named by where the note went, which is also where the link leads.
    case 'move_note': return `moved ${text(op.args.dst)}`;
    case 'create_folder': return `created folder ${path}`;
    case 'open_inline_note': return `opened ${path}`;
    case 'remember': return 'saved to memory';
    case 'set_reminder': return 'set reminder';
    case 'cancel_reminder': return 'canceled reminder';
    case 'complete_task': return 'marked task done';
    case 'search_notes': return `searched: ${text(op.args.query)}`;
    default: return HIDDEN.has(op.name) ? '' : op.name;
  }
}

const LINKING: ReadonlySet<string> = new Set(['create_note', 'append_to_note', 'edit_note', 'open_inline_note']);

/** The note a breadcrumb opens when pressed, or null for a plain breadcrumb. */
export function toolLink(op: ToolOp): string | null {
  let target: unknown = null;
  if (op.name === 'move_note') target = op.args.dst;
  else if (LINKING.has(op.name)) target = op.args.path;
  return typeof target === 'string' && target.endsWith('.md') ? target : null;
}

/** True when any operation changed reminders or tasks. */
export function touchesDay(ops: readonly ToolOp[]): boolean {
  return ops.some((op) => DAY_TOOLS.has(op.name));
}

/** True when any operation may have written to a note. */
export function mayWriteNotes(ops: readonly ToolOp[]): boolean {
  return ops.some((op) => !READ_ONLY.has(op.name));
}

/** Builds an operation from a stream line: `args` an object (empty when absent), `result` text. */
export function toolOpOf(line: Record<string, unknown>): ToolOp {
  const args = line.args !== null && typeof line.args === 'object' && !Array.isArray(line.args)
    ? (line.args as Record<string, unknown>) : {};
  return { name: typeof line.name === 'string' ? line.name : String(line.name ?? ''), args, result: text(line.result) };
}

/** Tools that change a note's text in place, so the version kept before them can be put back. */
const NOTE_WRITERS: ReadonlySet<string> = new Set(['create_note', 'append_to_note', 'edit_note']);

/** Results of a tool that refused or failed: nothing was written. */
const NOT_WRITTEN = /^(error|refused)|\bNOT run\b|\bREFUSED\b|already exists/i;

/**
 * The note an operation changed and whether it made it, or null when it changed none (a reader,
 * a refusal, a failure, a move: a move changes where a note is, not its text).
 */
export function noteWriteOf(op: ToolOp): { path: string; created: boolean } | null {
  const path = text(op.args.path).trim();
  if (!NOTE_WRITERS.has(op.name) || !path.toLowerCase().endsWith('.md') || NOT_WRITTEN.test(op.result.trim())) return null;
  // "Created note: …" from the tool, "created …" from the capture verb that made a missing note.
  return { path, created: /^created\b/i.test(op.result.trim()) };
}
