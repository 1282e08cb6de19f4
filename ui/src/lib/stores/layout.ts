// Bounds of the two resizable regions.

export const CHAT_MIN = 80;
/** Room the chat panel leaves for the rest of the window. */
export const CHAT_ROOM = 200;
export const ENTRY_MIN = 60;
export const ENTRY_MAX = 320;

/** Chat panel height: at least 80 px, at most the window's inner height minus 200 px. */
export function clampChatHeight(h: number, innerHeight: number): number {
  return Math.max(CHAT_MIN, Math.min(innerHeight - CHAT_ROOM, h));
}

/** Entry box height: 60 to 320 px. */
export function clampEntryHeight(h: number): number {
  return Math.max(ENTRY_MIN, Math.min(ENTRY_MAX, h));
}
