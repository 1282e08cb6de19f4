// The interface's local-storage keys; every access tolerates storage being unavailable.
import { jsonObject } from './json';

export const ONBOARDED_KEY = 'ossel-onboarded';
export const WELCOME_KEY = 'ossel-welcome-opened';
export const PREFS_KEY = 'ossel-ui-prefs';

function store(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The stored text, or null when absent; `unavailable` is returned when storage cannot be used. */
export function readKey(key: string, unavailable: string | null): string | null {
  const s = store();
  if (!s) return unavailable;
  try {
    return s.getItem(key);
  } catch {
    return unavailable;
  }
}

export function writeKey(key: string, value: string): void {
  try {
    store()?.setItem(key, value);
  } catch {
    // storage full or refused: preferences are a convenience
  }
}

/** First run means no onboarding mark; without storage the user counts as onboarded. */
export function isOnboarded(): boolean {
  return readKey(ONBOARDED_KEY, '1') !== null;
}

export type Prefs = { chatOpen?: boolean; chatHeight?: number; entryHeight?: number };

/** Reads the layout preferences, keeping only fields of the right type. */
export function readPrefs(): Prefs {
  const raw = readKey(PREFS_KEY, null);
  const o = raw === null ? null : jsonObject(raw);
  if (!o) return {};
  const out: Prefs = {};
  if (typeof o.chatOpen === 'boolean') out.chatOpen = o.chatOpen;
  if (typeof o.chatHeight === 'number' && Number.isFinite(o.chatHeight)) out.chatHeight = o.chatHeight;
  if (typeof o.entryHeight === 'number' && Number.isFinite(o.entryHeight)) out.entryHeight = o.entryHeight;
  return out;
}

export function writePrefs(p: Required<Prefs>): void {
  writeKey(PREFS_KEY, JSON.stringify({ chatOpen: p.chatOpen, chatHeight: p.chatHeight, entryHeight: p.entryHeight }));
}
