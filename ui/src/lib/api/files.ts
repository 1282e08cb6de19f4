// Reading files dropped from the desktop.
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
