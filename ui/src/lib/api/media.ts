// The vault's media files: listing, upload, reading, opening and deleting.
import { sidecarFetch, sidecarGet, sidecarPageUrl, sidecarPost, sidecarSend, replyError } from './sidecar';
import { blobToDataUrl } from '../util/blob';

export type MediaItem = { rel_path: string; basename: string; kind: 'image' | 'video' | 'audio' | 'other'; size: number };
export async function listMedia(): Promise<MediaItem[]> {
  const r = await sidecarGet<{ items: MediaItem[] }>('/media/list');
  return Array.isArray(r.items) ? r.items : [];
}
export const deleteMedia = (path: string): Promise<unknown> => sidecarSend('DELETE', '/media/file', undefined, { path });
export const openMedia = (path: string): Promise<unknown> => sidecarPost('/media/open', { path });

/** A media file as a data URL; refuses what is not an image. */
export async function mediaDataUrl(path: string): Promise<string> {
  const blob = await readMediaFile(path);
  if (!blob.type.startsWith('image/')) throw new Error(`not an image: ${blob.type}`);
  return blobToDataUrl(blob);
}

/** POST /media/upload with the file's bytes as base64; answers the stored vault path. */
export async function uploadMedia(filename: string, data: string): Promise<string> {
  const r = await sidecarSend<{ path: string }>('POST', '/media/upload', { filename, data });
  return r.path;
}

/** The address of GET /media/file for a vault path, usable as an element's src (it carries the token). */
export async function mediaFileUrl(path: string): Promise<string> {
  return sidecarPageUrl('/media/file', { path });
}

/** GET /media/file for a vault path; answers the bytes as a blob carrying the reply's content type. */
export async function readMediaFile(path: string): Promise<Blob> {
  const res = await sidecarFetch(await mediaFileUrl(path));
  if (!res.ok) {
    throw await replyError(res);
  }
  const type = res.headers.get('content-type') ?? '';
  const bytes = await res.arrayBuffer();
  return new Blob([bytes], { type });
}
