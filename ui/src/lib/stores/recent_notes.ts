// The notes opened lately, newest first, kept across reloads for the quick switcher.
import { readKey, writeKey } from '../util/storage';
import { RECENT_KEY, withRecent } from '../text/switcher_rank';

/** The remembered paths, newest first; nothing when storage is missing or holds something else. */
export function recentNotes(): string[] {
  try {
    const v = JSON.parse(readKey(RECENT_KEY, null) ?? '[]');
    return Array.isArray(v) ? v.filter((p): p is string => typeof p === 'string') : [];
  } catch {
    return [];
  }
}

/** Puts `path` at the front of the list. */
export function rememberNote(path: string): void {
  writeKey(RECENT_KEY, JSON.stringify(withRecent(recentNotes(), path)));
}
