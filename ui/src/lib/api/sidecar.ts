// Server access: the base address and access token from the shell, GETs with retry while the server
// starts, POSTs once. Every request carries the token.
import { invoke } from './bridge';
import { markOnce } from '../util/launch_marks';

/** An HTTP failure whose message is "<status> <reason>"; `body` keeps the parsed reply when there was one. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    reason: string,
    readonly body: unknown = null,
  ) {
    super(`${status} ${reason}`.trim());
    this.name = 'Error';
  }
}

const REASONS: Record<number, string> = {
  400: 'Bad Request', 403: 'Forbidden', 404: 'Not Found', 409: 'Conflict', 422: 'Unprocessable Entity',
  500: 'Internal Server Error', 502: 'Bad Gateway', 503: 'Service Unavailable',
};

/** Retry schedule of `sidecarGet`: the server may still be starting when the page asks. */
export const GET_ATTEMPTS = 30;
export const GET_PAUSE_MS = 200;

/** One answer of the shell: asked once and shared by every caller while it is on its way. */
type Slot = { held: Promise<string> | null };
const address: Slot = { held: null };
const access: Slot = { held: null };
let vault: string | null = null;

/** Seams for tests: the transport and the pause between attempts. */
export const transport = {
  fetch: (input: string, init?: RequestInit) => globalThis.fetch(input, init),
  sleep: (ms: number) => new Promise<void>((r) => setTimeout(r, ms)),
};

/** Forgets the cached address, token and vault (tests, page reload semantics). */
export function resetSidecarCache(): void {
  address.held = null;
  access.held = null;
  vault = null;
}

/** Asks the shell once for `slot`; a failure is forgotten, so the next call asks again. */
function askOnce(slot: Slot, ask: () => Promise<string>): Promise<string> {
  if (!slot.held) {
    const asked = ask();
    slot.held = asked;
    asked.catch(() => {
      if (slot.held === asked) slot.held = null;
    });
  }
  return slot.held;
}

/** The server's base address, asked from the shell once; a failure is not remembered. */
export function sidecarUrl(): Promise<string> {
  // Every request needs the token too: it is asked at the same moment, not after the address.
  void sidecarToken().catch(() => undefined);
  return askOnce(address, async () => {
    const url = String(await invoke<string>('get_sidecar_url')).replace(/\/+$/, '');
    markOnce('server address known');
    return url;
  });
}

/** The server's access token, asked from the shell once; a failure is not remembered. */
export function sidecarToken(): Promise<string> {
  return askOnce(access, async () => String(await invoke<string>('get_sidecar_token')));
}

/** fetch() to the server with the access token in the Authorization header. */
export async function sidecarFetch(url: string, init: RequestInit = {}): Promise<Response> {
  const headers = { ...(init.headers as Record<string, string> | undefined), authorization: `Bearer ${await sidecarToken()}` };
  const res = await transport.fetch(url, { ...init, headers });
  markOnce('first server answer');
  return res;
}

/**
 * A server address for places that cannot send headers (an element's src, a link, a stream the
 * browser opens itself): the token rides along as the query parameter `token`.
 */
export async function sidecarPageUrl(path: string, params: Record<string, string> = {}): Promise<string> {
  return buildUrl(await sidecarUrl(), path, { ...params, token: await sidecarToken() });
}

/** The vault folder on disk, read from /health once per page life. */
export async function vaultPath(): Promise<string> {
  if (vault !== null) return vault;
  const health = await sidecarGet<{ vault_path: string }>('/health');
  vault = String(health.vault_path ?? '');
  return vault;
}

function buildUrl(base: string, path: string, params: Record<string, string>): string {
  const q = new URLSearchParams(params).toString();
  return base + path + (q ? `?${q}` : '');
}

function reasonOf(res: Response): string {
  return res.statusText || REASONS[res.status] || '';
}

/** The "<status> <reason>" error of a reply, for callers that read bodies as streams or bytes. */
export function statusError(res: Response): HttpError {
  return new HttpError(res.status, reasonOf(res) || (res.ok ? 'OK' : ''));
}

/** The error of a failed reply with its JSON body kept (for the server's detail), for bodies read otherwise. */
export async function replyError(res: Response): Promise<HttpError> {
  const body: unknown = await res.json().catch(() => null);
  return new HttpError(res.status, reasonOf(res) || (res.ok ? 'OK' : ''), body);
}

/** Turns a reply into its JSON body, or throws the "<status> <reason>" error (keeping the body). */
export async function readJson<T>(res: Response): Promise<T> {
  if (!res.ok) throw await replyError(res);
  return (await res.json()) as T;
}

/**
 * GET with up to 30 attempts 200 ms apart while the server may still be starting (no answer, 503, a
 * body cut short); any other status is the server's answer and is thrown at once.
 */
export async function sidecarGet<T = any>(path: string, params: Record<string, string> = {}): Promise<T> {
  let last: unknown = null;
  for (let attempt = 0; attempt < GET_ATTEMPTS; attempt++) {
    try {
      const url = buildUrl(await sidecarUrl(), path, params);
      return await readJson<T>(await sidecarFetch(url));
    } catch (e) {
      if (e instanceof HttpError && e.status !== 503) throw e;
      last = e;
    }
    await transport.sleep(GET_PAUSE_MS);
  }
  throw last instanceof Error ? last : new Error(String(last));
}

/** One GET without retry, for cheap background checks. */
export async function sidecarPeek<T = any>(path: string, params: Record<string, string> = {}): Promise<T> {
  const url = buildUrl(await sidecarUrl(), path, params);
  return readJson<T>(await sidecarFetch(url));
}

/** What a change check answers: nothing changed, or the new body and its version tag. */
export type Peeked<T> = { changed: false } | { changed: true; body: T; tag: string | null };

/**
 * One GET without retry that names the version the page holds (If-None-Match); a 304 reply means
 * it is still current and carries no body.
 */
export async function sidecarPeekTagged<T = any>(
  path: string,
  params: Record<string, string>,
  tag: string | null,
): Promise<Peeked<T>> {
  const url = buildUrl(await sidecarUrl(), path, params);
  const init: RequestInit = { cache: 'no-store' };
  if (tag) init.headers = { 'If-None-Match': tag };
  const res = await sidecarFetch(url, init);
  if (res.status === 304) return { changed: false };
  const body = await readJson<T>(res);
  return { changed: true, body, tag: res.headers.get('etag') };
}

/** One POST with no body and no retry. */
export async function sidecarPost<T = any>(path: string, params: Record<string, string> = {}): Promise<T> {
  const url = buildUrl(await sidecarUrl(), path, params);
  return readJson<T>(await sidecarFetch(url, { method: 'POST' }));
}

/** One request with a JSON body (or none), no retry; non-2xx throws the status error. */
export async function sidecarSend<T = any>(
  method: 'POST' | 'PATCH' | 'DELETE',
  path: string,
  body?: unknown,
  params: Record<string, string> = {},
): Promise<T> {
  const url = buildUrl(await sidecarUrl(), path, params);
  const init: RequestInit = { method };
  if (body !== undefined) {
    init.headers = { 'content-type': 'application/json' };
    init.body = JSON.stringify(body);
  }
  return readJson<T>(await sidecarFetch(url, init));
}

/** The server's own explanation in an error reply: its `detail` text, or the messages of a detail list. */
export function detailOf(body: unknown): string {
  const detail = (body as { detail?: unknown } | null)?.detail;
  if (typeof detail === 'string') return detail.trim();
  if (Array.isArray(detail)) {
    return detail
      .map((d) => (typeof d === 'string' ? d : typeof d?.msg === 'string' ? d.msg : ''))
      .filter((m) => m !== '')
      .join('; ');
  }
  return '';
}

/** The text form shown to the user: "Error: <message>", with the server's detail when it sent one. */
export function errorText(e: unknown): string {
  if (e instanceof HttpError) {
    const detail = detailOf(e.body);
    // Generic details such as "Not Found" repeat the reason and add nothing.
    if (detail && !e.message.toLowerCase().endsWith(detail.toLowerCase())) return `Error: ${e.message}: ${detail}`;
  }
  if (e instanceof Error) return `Error: ${e.message}`;
  return `Error: ${String(e)}`;
}
