// Reading files for the chat: media files of the vault and files dropped from the desktop.
import { mediaFileUrl } from './notes';
import { sidecarFetch, sidecarUrl, replyError } from './sidecar';

export type FileBase64 = { name: string; mime: string; data: string };

/** GET /file/read-base64 for an absolute path; throws on a failure status. */
export async function readFileBase64(path: string): Promise<FileBase64> {
  const url = `${await sidecarUrl()}/file/read-base64?${new URLSearchParams({ path })}`;
  const res = await sidecarFetch(url);
  if (!res.ok) {
    throw await replyError(res);
  }
  const r = (await res.json()) as Partial<FileBase64>;
  return { name: String(r.name ?? ''), mime: String(r.mime ?? ''), data: String(r.data ?? '') };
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
