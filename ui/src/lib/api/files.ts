// Reading files dropped from the desktop.
import { sidecarPeek } from './sidecar';

export type FileBase64 = { name: string; mime: string; data: string };

/** GET /file/read-base64 for an absolute path; throws on a failure status. */
export async function readFileBase64(path: string): Promise<FileBase64> {
  const r = await sidecarPeek<Partial<FileBase64>>('/file/read-base64', { path });
  return { name: String(r.name ?? ''), mime: String(r.mime ?? ''), data: String(r.data ?? '') };
}
