// The chat route: the request, and the reader that turns its streamed body into JSON lines as they arrive.
import { sidecarFetch, sidecarGet, sidecarUrl, replyError } from './sidecar';
import { jsonObject } from '../util/json';

export type ChatMessage = { role: string; content: string; images?: string[] };
export type ChatLine = { type?: unknown; [key: string]: unknown };

/**
 * Cuts decoded text at line feeds and parses each complete, non-blank line as JSON.
 * Lines that do not parse (or are not objects) are skipped; an unfinished last line is kept
 * until more text arrives and is dropped when the stream ends.
 */
export class LineReader {
  private readonly decoder = new TextDecoder();
  private rest = '';

  /** Feeds the next bytes; answers the objects of every line they complete. */
  push(bytes: Uint8Array): ChatLine[] {
    return this.pushText(this.decoder.decode(bytes, { stream: true }));
  }

  /** Feeds already decoded text (tests, and the bytes path above). */
  pushText(text: string): ChatLine[] {
    const parts = (this.rest + text).split('\n');
    this.rest = parts.pop() ?? '';
    return parts.map((p) => jsonObject(p.trim())).filter((v) => v !== null);
  }
}

/** Reads a streamed body line by line, handing each parsed object to `onLine` as soon as its line is complete. */
export async function readLines(body: ReadableStream<Uint8Array>, onLine: (line: ChatLine) => void): Promise<void> {
  const reader = body.getReader();
  const lines = new LineReader();
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      if (value) for (const line of lines.push(value)) onLine(line);
    }
  } finally {
    reader.releaseLock();
  }
}

/**
 * POST /chat; answers the reply body. A failure status or a missing body throws "<status> <reason>".
 * Aborting `signal` ends the request and its body (the server then stops asking the model).
 */
export async function postChat(
  messages: ChatMessage[],
  activeNotePath: string | null,
  signal?: AbortSignal,
): Promise<ReadableStream<Uint8Array>> {
  const res = await sidecarFetch(`${await sidecarUrl()}/chat`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ messages, activeNotePath }),
    signal,
  });
  if (!res.ok || !res.body) {
    throw await replyError(res);
  }
  return res.body;
}

/** GET /chatlog (retried while the server starts). */
export async function getChatlog(): Promise<{ role: string; content: string }[]> {
  const r = await sidecarGet<{ turns: { role: string; content: string }[] }>('/chatlog');
  return Array.isArray(r.turns) ? r.turns : [];
}
