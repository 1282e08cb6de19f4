// Folder listings and folder changes.
import { sidecarGet, sidecarPost, sidecarSend } from './sidecar';

/** A folder entry; `conflict_of` names the note a sync tool's conflict copy belongs to. */
export type Entry = { name: string; kind: 'folder' | 'note'; mtime?: number; tag?: string; conflict_of?: string };

/** GET /folder with modification times, and first tags when `tags` is set. */
export async function listEntries(path: string, tags = false): Promise<Entry[]> {
  const r = await sidecarGet<{ items: Entry[] }>('/folder', tags ? { path, mtime: '1', tags: '1' } : { path, mtime: '1' });
  return Array.isArray(r.items) ? r.items : [];
}
export const makeFolder = (path: string): Promise<unknown> => sidecarPost('/folder', { path });
export const deleteFolder = (path: string): Promise<unknown> => sidecarSend('DELETE', '/folder', undefined, { path });
