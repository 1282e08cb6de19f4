// The daily note: where today's is and creating it.
import { sidecarGet, sidecarSend } from './sidecar';

/** GET /daily; `merged_copies` lists the conflict copies of the daily note the server has just merged into it. */
export async function getDaily(): Promise<{ path: string; exists: boolean; merged_copies: string[] }> {
  const r = await sidecarGet<{ path: string; exists: boolean; merged_copies?: unknown }>('/daily');
  return { ...r, merged_copies: mergedCopies(r.merged_copies) };
}

/** The merged copies a daily or day reply names (none when the field is absent). */
export function mergedCopies(v: unknown): string[] {
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
}

/** POST /note/create-daily (no body). */
export function createDaily(): Promise<unknown> {
  return sidecarSend('POST', '/note/create-daily');
}
