// The chat panel's state: today's turns, the reply being streamed, images waiting to go, the last error.
import { getChatlog, postChat, readLines, type ChatLine, type ChatMessage } from '../api/chat';
import { errorText } from '../api/sidecar';
import { getSettings } from '../api/settings';
import { nav } from './navigation.svelte';
import { upcomingStore } from './upcoming.svelte';
import { activeNote } from './note_session.svelte';
import { mayWriteNotes, toolOpOf, touchesDay, type ToolOp } from '../text/chat_labels';
import { localIsoSeconds, undoStore } from './tool_undo.svelte';
import { appEvents } from './app_events';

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
  /** The request failed before any reply: the turn's text is the error itself, said once below it. */
  requestFailed?: true;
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

export class ChatStore {
  turns = $state<Turn[]>([]);
  /** The reply being streamed; null while none is. */
  pending = $state<string | null>(null);
  pendingTools = $state<ToolOp[]>([]);
  pendingImages = $state<PendingImage[]>([]);
  busy = $state(false);
  loaded = $state(false);
  err = $state<string | null>(null);
  /** Why the chosen model service cannot answer (an error kind), while the setup card shows; else null. */
  setup = $state<string | null>(null);

  private controller: AbortController | null = null;
  // When the reply being read was asked for: versions the server kept since then belong to its tools.
  private replySince = '';
  private lineError: { message: string; kind: string } | null = null;
  private greetingAsked = false;
  private loading: Promise<void> | null = null;

  private greetIfEmpty(): void {
    if (!this.greetingAsked || !this.loaded || this.turns.length > 0) return;
    this.greetingAsked = false;
    this.turns.push({ role: 'assistant', content: GREETING });
  }

  /** Loads today's conversation once (concurrent callers share the request); a failure leaves it empty. */
  load(): Promise<void> {
    this.loading ??= (async () => {
      try {
        const turns = await getChatlog();
        // Lines added while the log was on its way (a quick first message, a reminder) stay after it.
        this.turns = [...turns.map((t) => ({ role: String(t.role), content: String(t.content ?? '') })), ...this.turns];
      } catch (e) {
        this.err = errorText(e);
      } finally {
        this.loaded = true;
        this.greetIfEmpty();
      }
    })();
    return this.loading;
  }

  /** Asks for the greeting in an empty chat: now when the log is loaded, else once it is. */
  requestGreeting(): void {
    this.greetingAsked = true;
    this.greetIfEmpty();
  }

  /** Adds an assistant line that exists only in the interface (reminder notices). */
  addAssistantTurn(content: string): void {
    this.turns.push({ role: 'assistant', content });
  }

  /**
   * Undoes the note change of a breadcrumb and says so in the chat; a note changed since asks first
   * unless `confirmed`.
   */
  async undoToolOp(key: number, confirmed = false): Promise<void> {
    const said = await undoStore.undo(key, confirmed);
    if (said) this.addAssistantTurn(said);
  }

  /** Appends images to go with the next message. */
  addPendingImages(images: PendingImage[]): void {
    if (images.length) this.pendingImages.push(...images);
  }

  removePendingImage(index: number): void {
    this.pendingImages.splice(index, 1);
  }

  /** Hides the error line above the entry box. */
  dismissError(): void {
    this.err = null;
  }

  /** The setup card finished: it goes, and its closing note stays in the log. */
  finishSetup(note: string): void {
    this.setup = null;
    this.addAssistantTurn(note);
  }

  private onLine(line: ChatLine): void {
    switch (line.type) {
      case 'text':
        if (typeof line.chunk === 'string') this.pending = (this.pending ?? '') + line.chunk;
        break;
      case 'tool': {
        const op = toolOpOf(line);
        const undoKey = undoStore.track(op, this.replySince);
        if (undoKey !== undefined) op.undoKey = undoKey;
        this.pendingTools.push(op);
        // Navigation happens while the reply goes on, so the result is in view when the text arrives.
        const query = typeof op.args.query === 'string' ? op.args.query.trim() : '';
        const path = typeof op.args.path === 'string' ? op.args.path.trim() : '';
        if (op.name === 'search_notes' && query) nav.openSearch(query);
        if (op.name === 'open_inline_note' && path) nav.openNote(path);
        break;
      }
      case 'error': {
        const message = typeof line.message === 'string' ? line.message : String(line.message ?? '');
        this.err = message;
        this.lineError = { message, kind: typeof line.kind === 'string' ? line.kind : 'failed' };
        break;
      }
    }
  }

  /** Takes the streamed text and tool operations out of the pending turn. */
  private takePending(): { content: string; ops: ToolOp[] } {
    const content = (this.pending ?? '').trim();
    const ops = $state.snapshot(this.pendingTools) as ToolOp[];
    this.pending = null;
    this.pendingTools = [];
    return { content, ops };
  }

  /** Sends the text with the pending images and reads the streamed reply into the log. */
  async send(raw: string): Promise<void> {
    const text = raw.trim();
    if ((text === '' && this.pendingImages.length === 0) || this.busy) return;
    this.busy = true;
    this.err = null;
    this.turns.push({ role: 'user', content: text });
    this.pending = '';
    this.pendingTools = [];
    const messages: ChatMessage[] = this.turns.map((t) => ({ role: t.role, content: t.content }));
    if (this.pendingImages.length) messages[messages.length - 1].images = this.pendingImages.map((i) => i.dataUrl);
    this.pendingImages = [];
    const activeNotePath = nav.view === 'note' ? nav.activeNotePath : null;
    const mine = new AbortController();
    this.controller = mine;
    this.replySince = localIsoSeconds(new Date());
    this.lineError = null;
    try {
      await readLines(await postChat(messages, activeNotePath, mine.signal), (l) => this.onLine(l));
      const { content, ops } = this.takePending();
      const failed = this.lineError as { message: string; kind: string } | null;
      if (failed) {
        // The reply failed: what came before stays, the reason shows inside the turn, and it can be sent again.
        const turn: Turn = { role: 'assistant', content, error: failed.message, errorKind: failed.kind, retry: text };
        if (ops.length) turn.toolOps = ops;
        this.turns.push(turn);
        if (SETUP_KINDS.has(failed.kind)) this.setup = failed.kind;
      } else if (content !== '' || ops.length) {
        this.turns.push(ops.length ? { role: 'assistant', content, toolOps: ops } : { role: 'assistant', content });
      }
      afterReply(ops);
    } catch (e) {
      const { content, ops } = this.takePending();
      // Tools that ran before the failure still changed things.
      afterReply(ops);
      if (mine.signal.aborted) {
        const turn: Turn = { role: 'assistant', content, stopped: true, retry: text };
        if (ops.length) turn.toolOps = ops;
        this.turns.push(turn);
      } else {
        const t = errorText(e);
        this.err = t;
        this.turns.push({ role: 'assistant', content: `(error: ${t})`, error: t, errorKind: 'failed', retry: text, requestFailed: true });
      }
    } finally {
      if (this.controller === mine) this.controller = null;
      this.busy = false;
    }
  }

  /** Stops the reply being streamed: the request ends, and what arrived stays as a stopped turn. */
  stop(): void {
    this.controller?.abort();
  }

  /** Sends the user's text of a failed or stopped turn again, in place of that exchange. */
  retry(index: number): Promise<void> {
    const turn = this.turns[index];
    if (!turn || turn.retry === undefined || this.busy) return Promise.resolve();
    const prev = this.turns[index - 1];
    const from = prev && prev.role === 'user' && prev.content === turn.retry ? index - 1 : index;
    this.turns.splice(from, index - from + 1);
    return this.send(turn.retry);
  }

  /** Empties the log view; the day's chat log on disk is kept. */
  clearView(): void {
    this.turns = [];
    this.err = null;
  }

  /** Shows the setup card when the chosen service has no way to answer yet (no sign-in, no key). */
  async checkSetup(): Promise<void> {
    try {
      const s = await getSettings();
      if (s.provider === 'rivizoz' && !s.rivizoz_signed_in) this.setup = 'needs_sign_in';
      else if (s.provider === 'api' && !s.api_key_set) this.setup = 'needs_api_key';
    } catch {
      // The card still comes when a message fails.
    }
  }

  /** Puts the store back to its start (tests). */
  reset(): void {
    this.turns = [];
    this.pending = null;
    this.pendingTools = [];
    this.pendingImages = [];
    this.busy = false;
    this.loaded = false;
    this.err = null;
    this.setup = null;
    this.controller = null;
    this.lineError = null;
    this.greetingAsked = false;
    this.loading = null;
  }
}

/** Brings the rest of the interface up to date with what a reply's tools changed. */
function afterReply(ops: ToolOp[]): void {
  if (touchesDay(ops)) {
    void upcomingStore.refresh();
    appEvents.emit('day-changed', undefined);
  }
  if (nav.view !== 'note' || !nav.activeNotePath) return;
  const moved = ops.find((op) => op.name === 'move_note' && op.args.src === nav.activeNotePath);
  if (moved && typeof moved.args.dst === 'string' && moved.args.dst.endsWith('.md')) {
    nav.openNote(moved.args.dst);
    return;
  }
  // The open note may have been written to: save a waiting edit (merging) and show the note as it is now.
  if (mayWriteNotes(ops)) void activeNote.recheck();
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

/** The page's one chat. */
export const chatStore = new ChatStore();
