// How the window is divided: the chat panel and the entry box.
import { appEvents } from './app_events';

export const CHAT_MIN = 80;
/** Room the chat panel leaves for the rest of the window. */
export const CHAT_ROOM = 200;
export const ENTRY_MIN = 60;
export const ENTRY_MAX = 320;

/** Chat panel height: at least 80 px, at most the window's inner height minus 200 px. */
export function clampChatHeight(h: number, innerHeight: number): number {
  return Math.max(CHAT_MIN, Math.min(innerHeight - CHAT_ROOM, h));
}

/** The chat panel's height on the first run: a quarter of the window (80 to 240 px), so the view above stays usable. */
export function firstRunChatHeight(innerHeight: number): number {
  return Math.max(CHAT_MIN, Math.min(240, Math.round(innerHeight / 4)));
}

/** Entry box height: 60 to 320 px. */
export function clampEntryHeight(h: number): number {
  return Math.max(ENTRY_MIN, Math.min(ENTRY_MAX, h));
}

export class Layout {
  chatOpen = $state(false);
  chatHeight = $state(180);
  entryHeight = $state(120);

  openChat(): void {
    if (!this.chatOpen) this.chatOpen = true;
  }

  toggleChat(): void {
    this.chatOpen = !this.chatOpen;
  }

  /** Sizes from a window (clamped to it). */
  setChatHeight(h: number, innerHeight: number): void {
    this.chatHeight = clampChatHeight(h, innerHeight);
  }

  setEntryHeight(h: number): void {
    this.entryHeight = clampEntryHeight(h);
  }

  /** Takes the saved layout; what was not saved stays as it is. */
  restore(saved: { chatOpen?: boolean; chatHeight?: number; entryHeight?: number }): void {
    if (saved.chatOpen !== undefined) this.chatOpen = saved.chatOpen;
    if (saved.chatHeight !== undefined) this.chatHeight = saved.chatHeight;
    if (saved.entryHeight !== undefined) this.entryHeight = saved.entryHeight;
  }

  /** The first run: the chat shows at a size fitting a window `innerHeight` tall. */
  startFirstRun(innerHeight: number): void {
    this.chatHeight = firstRunChatHeight(innerHeight);
    this.chatOpen = true;
  }

  /** Puts `text` into the entry box and shows the chat. */
  prefillChat(text: string): void {
    appEvents.emit('prefill-chat', { text });
    this.openChat();
  }

  /** Back to the defaults (tests). */
  reset(): void {
    this.chatOpen = false;
    this.chatHeight = 180;
    this.entryHeight = 120;
  }
}

/** The window's one layout. */
export const layout = new Layout();
