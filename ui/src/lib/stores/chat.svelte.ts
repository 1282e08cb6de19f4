// The chat panel's state: today's turns, the reply being streamed, images waiting to go, the last error.
import { getChatlog, postChat, readLines, type ChatLine, type ChatMessage } from '../api/chat';
import { errorText } from '../api/sidecar';
import { getSettings } from '../api/settings';
import { nav } from './navigation.svelte';
import { dayChanged, refreshUpcoming } from './upcoming.svelte';
import { recheckActiveNote } from './note_session.svelte';
import { mayWriteNotes, toolOpOf, touchesDay, type ToolOp } from '../text/chat_labels';
import { localIsoSeconds, trackUndo, undoWrite } from './tool_undo.svelte';

export type { ToolOp } from '../text/chat_labels';
/**
 * A turn of the log. An assistant turn that failed or was stopped carries what went wrong and the
 * user's text to send again; such marks exist only in the interface.
 */
export type Turn = {
  role: string;
  content: string;
  toolOps?: ToolOp[];
  error?: string;
  errorKind?: string;
  stopped?: boolean;
  retry?: string;
};

/** Error kinds after which the setup card offers another way to reach a model. */
export const SETUP_KINDS = new Set(['needs_sign_in', 'needs_api_key', 'bad_api_key', 'out_of_credits', 'unreachable', 'model_missing']);
export type PendingImage = { name: string; dataUrl: string };

/** The first-run greeting; it exists only in the interface until it is sent as history. */
export const GREETING = [
  "Hi, I'm Ossel — your personal AI agent.",
  '',
  'I can help with daily tasks, notes, scheduling, reminders, brainstorming ideas, or just thinking out loud. Reply to this message below to get started.',
  '',
  'For the full list, type `/help` or open Help in the top-right. You can also build your own slash commands with `/new <description>`.',
].join('\n');

export const chatStore = $state({
  turns: [] as Turn[],
  pending: null as string | null,
  pendingTools: [] as ToolOp[],
  pendingImages: [] as PendingImage[],
  busy: false,
  loaded: false,
  err: null as string | null,
  /** Why the chosen model service cannot answer (an error kind), while the setup card shows; else null. */
  setup: null as string | null,
});

let controller: AbortController | null = null;
// When the reply being read was asked for: versions the server kept since then belong to its tools.
let replySince = '';
let lineError: { message: string; kind: string } | null = null;

let greetingAsked = false;
let loading: Promise<void> | null = null;

function greetIfEmpty(): void {
  if (!greetingAsked || !chatStore.loaded || chatStore.turns.length > 0) return;
  greetingAsked = false;
  chatStore.turns.push({ role: 'assistant', content: GREETING });
}

/** Loads today's conversation once (concurrent callers share the request); a failure leaves it empty. */
export function loadChatlog(): Promise<void> {
  loading ??= (async () => {
    try {
      const turns = await getChatlog();
      // Lines added while the log was on its way (a quick first message, a reminder) stay after it.
      chatStore.turns = [...turns.map((t) => ({ role: String(t.role), content: String(t.content ?? '') })), ...chatStore.turns];
    } catch (e) {
      chatStore.err = errorText(e);
    } finally {
      chatStore.loaded = true;
      greetIfEmpty();
    }
  })();
  return loading;
}

/** Asks for the greeting in an empty chat: now when the log is loaded, else once it is. */
export function requestGreeting(): void {
  greetingAsked = true;
  greetIfEmpty();
}

/** Adds an assistant line that exists only in the interface (reminder notices). */
export function addAssistantTurn(content: string): void {
  chatStore.turns.push({ role: 'assistant', content });
}

/**
 * Undoes the note change of a breadcrumb and says so in the chat; a note changed since asks first
 * unless `confirmed`.
 */
export async function undoToolOp(key: number, confirmed = false): Promise<void> {
  const said = await undoWrite(key, confirmed);
  if (said) addAssistantTurn(said);
}

/** Appends images to go with the next message. */
export function addPendingImages(images: PendingImage[]): void {
  if (images.length) chatStore.pendingImages.push(...images);
}

export function removePendingImage(index: number): void {
  chatStore.pendingImages.splice(index, 1);
}

function onLine(line: ChatLine): void {
  switch (line.type) {
    case 'text':
      if (typeof line.chunk === 'string') chatStore.pending = (chatStore.pending ?? '') + line.chunk;
      break;
    case 'tool': {
      const op = toolOpOf(line);
      const undoKey = trackUndo(op, replySince);
      if (undoKey !== undefined) op.undoKey = undoKey;
      chatStore.pendingTools.push(op);
      // Navigation happens while the reply goes on, so the result is in view when the text arrives.
      const query = typeof op.args.query === 'string' ? op.args.query.trim() : '';
      const path = typeof op.args.path === 'string' ? op.args.path.trim() : '';
      if (op.name === 'search_notes' && query) nav.openSearch(query);
      if (op.name === 'open_inline_note' && path) nav.openNote(path);
      break;
    }
    case 'error': {
      const message = typeof line.message === 'string' ? line.message : String(line.message ?? '');
      chatStore.err = message;
      lineError = { message, kind: typeof line.kind === 'string' ? line.kind : 'failed' };
      break;
    }
  }
}

/** Brings the rest of the interface up to date with what a reply's tools changed. */
function afterReply(ops: ToolOp[]): void {
  if (touchesDay(ops)) {
    void refreshUpcoming();
    dayChanged();
  }
  if (nav.view !== 'note' || !nav.activeNotePath) return;
  const moved = ops.find((op) => op.name === 'move_note' && op.args.src === nav.activeNotePath);
  if (moved && typeof moved.args.dst === 'string' && moved.args.dst.endsWith('.md')) {
    nav.openNote(moved.args.dst);
    return;
  }
  // The open note may have been written to: save a waiting edit (merging) and show the note as it is now.
  if (mayWriteNotes(ops)) void recheckActiveNote();
}

/** Sends the text with the pending images and reads the streamed reply into the log. */
export async function sendChat(raw: string): Promise<void> {
  const text = raw.trim();
  if ((text === '' && chatStore.pendingImages.length === 0) || chatStore.busy) return;
  chatStore.busy = true;
  chatStore.err = null;
  chatStore.turns.push({ role: 'user', content: text });
  chatStore.pending = '';
  chatStore.pendingTools = [];
  const messages: ChatMessage[] = chatStore.turns.map((t) => ({ role: t.role, content: t.content }));
  if (chatStore.pendingImages.length) messages[messages.length - 1].images = chatStore.pendingImages.map((i) => i.dataUrl);
  chatStore.pendingImages = [];
  const activeNotePath = nav.view === 'note' ? nav.activeNotePath : null;
  const mine = new AbortController();
  controller = mine;
  replySince = localIsoSeconds(new Date());
  lineError = null;
  try {
    await readLines(await postChat(messages, activeNotePath, mine.signal), onLine);
    const content = (chatStore.pending ?? '').trim();
    const ops = $state.snapshot(chatStore.pendingTools) as ToolOp[];
    chatStore.pending = null;
    chatStore.pendingTools = [];
    const failed = lineError as { message: string; kind: string } | null;
    if (failed) {
      // The reply failed: what came before stays, the reason shows inside the turn, and it can be sent again.
      const turn: Turn = { role: 'assistant', content, error: failed.message, errorKind: failed.kind, retry: text };
      if (ops.length) turn.toolOps = ops;
      chatStore.turns.push(turn);
      if (SETUP_KINDS.has(failed.kind)) chatStore.setup = failed.kind;
    } else if (content !== '' || ops.length) {
      chatStore.turns.push(ops.length ? { role: 'assistant', content, toolOps: ops } : { role: 'assistant', content });
    }
    afterReply(ops);
  } catch (e) {
    const content = (chatStore.pending ?? '').trim();
    const ops = $state.snapshot(chatStore.pendingTools) as ToolOp[];
    chatStore.pending = null;
    chatStore.pendingTools = [];
    // Tools that ran before the failure still changed things.
    afterReply(ops);
    if (mine.signal.aborted) {
      const turn: Turn = { role: 'assistant', content, stopped: true, retry: text };
      if (ops.length) turn.toolOps = ops;
      chatStore.turns.push(turn);
    } else {
      const t = errorText(e);
      chatStore.err = t;
      chatStore.turns.push({ role: 'assistant', content: `(error: ${t})`, error: t, errorKind: 'failed', retry: text });
    }
  } finally {
    if (controller === mine) controller = null;
    chatStore.busy = false;
  }
}

/** Stops the reply being streamed: the request ends, and what arrived stays as a stopped turn. */
export function stopChat(): void {
  controller?.abort();
}

/**
 * The turn whose Retry shows: the last failed or stopped one, while the user has asked nothing since
 * (a note of the setup card after it, such as "Signed in.", keeps it). -1 when there is none.
 */
export function retryableIndex(turns: readonly Turn[]): number {
  for (let i = turns.length - 1; i >= 0; i--) {
    if (turns[i].role === 'user') return -1;
    if (turns[i].retry !== undefined) return i;
  }
  return -1;
}

/** Sends the user's text of a failed or stopped turn again, in place of that exchange. */
export function retryTurn(index: number): Promise<void> {
  const turn = chatStore.turns[index];
  if (!turn || turn.retry === undefined || chatStore.busy) return Promise.resolve();
  const prev = chatStore.turns[index - 1];
  const from = prev && prev.role === 'user' && prev.content === turn.retry ? index - 1 : index;
  chatStore.turns.splice(from, index - from + 1);
  return sendChat(turn.retry);
}

/** Empties the log view; the day's chat log on disk is kept. */
export function clearChatView(): void {
  chatStore.turns = [];
  chatStore.err = null;
}

/** Shows the setup card when the chosen service has no way to answer yet (no sign-in, no key). */
export async function checkSetup(): Promise<void> {
  try {
    const s = await getSettings();
    if (s.provider === 'rivizoz' && !s.rivizoz_signed_in) chatStore.setup = 'needs_sign_in';
    else if (s.provider === 'api' && !s.api_key_set) chatStore.setup = 'needs_api_key';
  } catch {
    // The card still comes when a message fails.
  }
}

/** Puts the store back to its start (tests). */
export function resetChat(): void {
  Object.assign(chatStore, {
    turns: [], pending: null, pendingTools: [], pendingImages: [], busy: false, loaded: false, err: null, setup: null,
  });
  controller = null;
  lineError = null;
  greetingAsked = false;
  loading = null;
}
