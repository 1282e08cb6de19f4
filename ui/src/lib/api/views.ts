// Requests of the settings, help, browse, search, tag and media views.
import { sidecarFetch, sidecarGet, sidecarPeek, sidecarPost, sidecarSend, sidecarUrl, replyError } from './sidecar';
import type { Entry } from '../views/list_rules';

export type Settings = {
  provider: 'rivizoz' | 'api' | 'local';
  ollama_url: string;
  local_model: string;
  api_base: string;
  api_key_set: boolean;
  api_model: string;
  rivizoz_email: string;
  rivizoz_signed_in: boolean;
  notes_folder: string;
  attachments_folder: string;
  text_size: number;
  font_family: string;
  theme: 'dark' | 'light';
  checkins: boolean;
  local_model_suggestions: string[];
  api_model_suggestions: string[];
};

/** What POST /settings accepts: the shown fields plus the write-only key. */
export type SettingsChange = Partial<Omit<Settings, 'api_key_set' | 'rivizoz_signed_in'>> & { api_key?: string };

export const getSettings = (): Promise<Settings> => sidecarGet<Settings>('/settings');
export const saveSettings = (change: SettingsChange): Promise<Settings> => sidecarSend<Settings>('POST', '/settings', change);

export type Balance = { balance_cents: number; total_spent_cents: number; total_topped_up_cents: number };
export const getBalance = (): Promise<Balance> => sidecarGet<Balance>('/rivizoz/balance');
export const startCheckout = (): Promise<{ url: string }> => sidecarSend('POST', '/rivizoz/checkout');
export const requestSignIn = (email: string): Promise<{ ok: boolean; email: string }> =>
  sidecarSend('POST', '/rivizoz/request', { email });
/** One look at the sign-in session, without retries: the caller polls. */
export const pollSession = (): Promise<{ ready: boolean; email?: string }> => sidecarSend('POST', '/rivizoz/session');
export const signOut = (): Promise<unknown> => sidecarSend('POST', '/rivizoz/signout');
/** The local model server's models, asked once (a "test connection" must not wait through retries). */
export const localModels = (): Promise<{ ollama_url: string; models: string[] }> => sidecarPeek('/models/local');

export type UserCommand = { name: string; description: string };
export async function listCommands(): Promise<UserCommand[]> {
  const r = await sidecarGet<{ commands: UserCommand[] }>('/commands');
  return Array.isArray(r.commands) ? r.commands : [];
}

/** GET /folder with modification times, and first tags when `tags` is set. */
export async function listEntries(path: string, tags = false): Promise<Entry[]> {
  const r = await sidecarGet<{ items: Entry[] }>('/folder', tags ? { path, mtime: '1', tags: '1' } : { path, mtime: '1' });
  return Array.isArray(r.items) ? r.items : [];
}
export const makeFolder = (path: string): Promise<unknown> => sidecarPost('/folder', { path });
export const deleteFolder = (path: string): Promise<unknown> => sidecarSend('DELETE', '/folder', undefined, { path });
export const deleteNote = (path: string): Promise<unknown> => sidecarSend('DELETE', '/note', undefined, { path });

export type SearchHit = { path: string; snippet: string };
/** Full-text search; `allWords` finds notes holding every word of `q` in any order. */
export async function searchNotes(q: string, allWords = false): Promise<SearchHit[]> {
  const params: Record<string, string> = { q, limit: '100' };
  if (allWords) params.all_words = '1';
  const r = await sidecarGet<{ results: SearchHit[] }>('/search', params);
  return Array.isArray(r.results) ? r.results : [];
}
/** Every tag with the number of notes carrying it, as the server orders them. */
export async function listTags(): Promise<{ tag: string; count: number }[]> {
  const r = await sidecarGet<{ tags: [string, number][] }>('/tags');
  return Array.isArray(r.tags) ? r.tags.map(([tag, count]) => ({ tag, count })) : [];
}
export async function notesWithTag(tag: string): Promise<string[]> {
  const r = await sidecarGet<{ notes: string[] }>('/search/tags', { tag, limit: '200' });
  return Array.isArray(r.notes) ? r.notes : [];
}

export type MediaItem = { rel_path: string; basename: string; kind: 'image' | 'video' | 'audio' | 'other'; size: number };
export async function listMedia(): Promise<MediaItem[]> {
  const r = await sidecarGet<{ items: MediaItem[] }>('/media/list');
  return Array.isArray(r.items) ? r.items : [];
}
export const deleteMedia = (path: string): Promise<unknown> => sidecarSend('DELETE', '/media/file', undefined, { path });
export const openMedia = (path: string): Promise<unknown> => sidecarPost('/media/open', { path });

/** A media file as a data URL; refuses what is not an image. */
export async function mediaDataUrl(path: string): Promise<string> {
  const res = await sidecarFetch(`${await sidecarUrl()}/media/file?${new URLSearchParams({ path })}`);
  if (!res.ok) throw await replyError(res);
  const type = res.headers.get('content-type') ?? '';
  if (!type.startsWith('image/')) throw new Error(`not an image: ${type}`);
  const blob = await res.blob();
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error ?? new Error('read failed'));
    r.readAsDataURL(blob);
  });
}

/** A file's bytes as base64, in slices so a large file does not overflow the argument list. */
export async function fileBase64(file: Blob): Promise<string> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(bin);
}
