// A note's kept versions and the trash: list, read, restore, empty.
import { conflictSafe, type SaveResult } from './notes';
import { sidecarGet, sidecarSend } from './sidecar';

export type VersionSource = 'editor' | 'assistant' | 'day' | 'restore' | 'external';
/** One kept version; `time` is local "YYYY-MM-DDTHH:MM:SS". */
export type NoteVersion = { id: string; time: string; source: VersionSource; size: number };

/** GET /note/history: the note's versions, newest first. */
export async function noteHistory(path: string): Promise<NoteVersion[]> {
  const r = await sidecarGet<{ versions: NoteVersion[] }>('/note/history', { path });
  return Array.isArray(r.versions) ? r.versions : [];
}

/** GET /note/version: one version's text, byte-exactly. */
export async function noteVersion(path: string, id: string): Promise<string> {
  const r = await sidecarGet<{ content: string }>('/note/version', { path, id });
  return String(r.content ?? '');
}

/** POST /note/restore; with `base` the server refuses with 409 when the note changed meanwhile, as a save does. */
export function restoreNote(path: string, id: string, base?: string): Promise<SaveResult> {
  return conflictSafe(sidecarSend('POST', '/note/restore', base === undefined ? { path, id } : { path, id, base }));
}

export type TrashItem = { id: string; path: string; kind: 'note' | 'folder'; deleted_at: string; size: number };

/** GET /trash: deleted notes and folders, newest first. */
export async function listTrash(): Promise<TrashItem[]> {
  const r = await sidecarGet<{ items: TrashItem[] }>('/trash');
  return Array.isArray(r.items) ? r.items : [];
}

/** POST /trash/restore; answers where the item is now (its old path, or a free name beside it). */
export async function restoreTrash(id: string): Promise<string> {
  const r = await sidecarSend<{ path: string }>('POST', '/trash/restore', { id });
  return String(r.path ?? '');
}

/** DELETE /trash; answers how many items went. */
export async function emptyTrash(): Promise<number> {
  const r = await sidecarSend<{ removed: number }>('DELETE', '/trash');
  return Number(r.removed ?? 0);
}
