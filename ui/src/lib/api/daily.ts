// The daily note: where today's is and creating it.
import { sidecarGet, sidecarSend } from './sidecar';

/** GET /daily. */
export function getDaily(): Promise<{ path: string; exists: boolean }> {
  return sidecarGet('/daily');
}

/** POST /note/create-daily (no body). */
export function createDaily(): Promise<unknown> {
  return sidecarSend('POST', '/note/create-daily');
}
