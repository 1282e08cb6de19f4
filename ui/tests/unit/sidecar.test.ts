import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  GET_ATTEMPTS, GET_PAUSE_MS, errorText, resetSidecarCache, sidecarGet, sidecarPageUrl, sidecarPost, sidecarSend,
  sidecarUrl, transport, vaultPath,
} from '../../src/lib/api/sidecar';
import { mediaFileUrl } from '../../src/lib/api/media';
import { OUTSIDE_SHELL_TEXT } from '../../src/lib/api/bridge';

type Reply = { status: number; statusText?: string; body: string } | Error;

const realFetch = transport.fetch;
const realSleep = transport.sleep;
let urls: string[];
let auths: (string | undefined)[];
let pauses: number[];
let bridgeCalls: Record<string, number>;
const TOKEN = 'a1b2c3';

function installBridge(url: string | Error) {
  bridgeCalls = {};
  (globalThis as any).webkit = {
    messageHandlers: {
      bridge: {
        postMessage: async (m: { cmd: string }) => {
          bridgeCalls[m.cmd] = (bridgeCalls[m.cmd] ?? 0) + 1;
          if (url instanceof Error) throw url;
          if (m.cmd === 'get_sidecar_url') return url;
          if (m.cmd === 'get_sidecar_token') return TOKEN;
          throw new Error(`unexpected command ${m.cmd}`);
        },
      },
    },
  };
}

function serve(replies: Reply[]) {
  let i = 0;
  transport.fetch = async (u: string, init?: RequestInit) => {
    urls.push(u);
    auths.push((init?.headers as Record<string, string> | undefined)?.authorization);
    const r = replies[Math.min(i++, replies.length - 1)];
    if (r instanceof Error) throw r;
    return new Response(r.body, { status: r.status, statusText: r.statusText ?? '' });
  };
}

beforeEach(() => {
  urls = [];
  auths = [];
  pauses = [];
  resetSidecarCache();
  installBridge('http://127.0.0.1:4321');
  transport.sleep = async (ms: number) => void pauses.push(ms);
});

afterEach(() => {
  transport.fetch = realFetch;
  transport.sleep = realSleep;
  delete (globalThis as any).webkit;
});

describe('sidecarGet', () => {
  it('retries failures 200 ms apart until the server answers', async () => {
    serve([new TypeError('Failed to fetch'), { status: 503, statusText: 'Service Unavailable', body: '' }, { status: 200, body: '{"ok":1}' }]);
    await expect(sidecarGet('/health')).resolves.toEqual({ ok: 1 });
    expect(urls).toHaveLength(3);
    expect(pauses).toEqual([GET_PAUSE_MS, GET_PAUSE_MS]);
  });

  it('gives up after 30 attempts of a starting server with the last error, status and reason', async () => {
    serve([{ status: 503, statusText: 'Service Unavailable', body: '' }]);
    const err = await sidecarGet('/note', { path: 'a.md' }).catch((e) => e);
    expect(err).toBeInstanceOf(Error);
    expect(errorText(err)).toBe('Error: 503 Service Unavailable');
    expect(urls).toHaveLength(GET_ATTEMPTS);
    expect(pauses).toHaveLength(GET_ATTEMPTS);
  });

  it('throws an answer of the server at once, without retrying', async () => {
    const cases = [
      { status: 404, statusText: 'Not Found', body: '{"detail":"note not found: a.md"}', text: 'Error: 404 Not Found: note not found: a.md' },
      { status: 400, statusText: 'Bad Request', body: '{"detail":"path leaves the vault: ../x.md"}', text: 'Error: 400 Bad Request: path leaves the vault: ../x.md' },
      { status: 422, statusText: '', body: '{"detail":[{"loc":["query","max_nodes"],"msg":"value is not a valid integer"}]}', text: 'Error: 422 Unprocessable Entity: value is not a valid integer' },
      { status: 404, statusText: 'Not Found', body: '{"detail":"Not Found"}', text: 'Error: 404 Not Found' },
      { status: 500, statusText: 'Internal Server Error', body: 'boom', text: 'Error: 500 Internal Server Error' },
    ];
    for (const c of cases) {
      urls = [];
      pauses = [];
      serve([c, { status: 200, body: '{}' }]);
      const err = await sidecarGet('/note', { path: 'a.md' }).catch((e) => e);
      expect(errorText(err), c.body).toBe(c.text);
      expect(urls, c.body).toHaveLength(1);
      expect(pauses, c.body).toEqual([]);
    }
  });

  it('counts a body that is not JSON as a failure', async () => {
    serve([{ status: 200, body: 'not json' }, { status: 200, body: '[1]' }]);
    await expect(sidecarGet('/x')).resolves.toEqual([1]);
    expect(urls).toHaveLength(2);
  });

  it('encodes query parameters', async () => {
    serve([{ status: 200, body: '{}' }]);
    await sidecarGet('/note', { path: 'A folder/ä & b.md' });
    expect(urls[0]).toBe('http://127.0.0.1:4321/note?path=A+folder%2F%C3%A4+%26+b.md');
  });

  it('supplies a reason phrase when the transport has none', async () => {
    serve([{ status: 500, body: 'boom' }]);
    const err = await sidecarPost('/note/privacy', { path: 'a.md', value: 'locked' }).catch((e) => e);
    expect(errorText(err)).toBe('Error: 500 Internal Server Error');
  });
});

describe('sidecarPost', () => {
  it('posts once without retrying', async () => {
    serve([{ status: 500, statusText: 'Internal Server Error', body: '' }]);
    await expect(sidecarPost('/note/export-pdf', { path: 'a.md' })).rejects.toThrow('500 Internal Server Error');
    expect(urls).toEqual(['http://127.0.0.1:4321/note/export-pdf?path=a.md']);
    expect(pauses).toEqual([]);
  });
});

describe('access token', () => {
  it('rides on every kind of call as a bearer header, asked from the shell once', async () => {
    serve([{ status: 200, body: '{}' }]);
    await sidecarGet('/health');
    await sidecarPost('/note/export-pdf', { path: 'a.md' });
    await sidecarSend('POST', '/note/save', { path: 'a.md', content: 'x' });
    await sidecarSend('DELETE', '/note', undefined, { path: 'a.md' });
    expect(auths).toEqual(Array(4).fill(`Bearer ${TOKEN}`));
    expect(bridgeCalls.get_sidecar_token).toBe(1);
  });

  it('keeps the content type next to the token', async () => {
    const inits: RequestInit[] = [];
    transport.fetch = async (_u: string, init?: RequestInit) => {
      inits.push(init ?? {});
      return new Response('{}', { status: 200 });
    };
    await sidecarSend('POST', '/note/save', { path: 'a.md' });
    expect(inits[0].headers).toEqual({ 'content-type': 'application/json', authorization: `Bearer ${TOKEN}` });
  });

  it('goes in the query of addresses placed in the page', async () => {
    await expect(sidecarPageUrl('/media/file', { path: 'Media/ä b.png' })).resolves.toBe(
      `http://127.0.0.1:4321/media/file?path=Media%2F%C3%A4+b.png&token=${TOKEN}`,
    );
    await expect(mediaFileUrl('x.png')).resolves.toBe(`http://127.0.0.1:4321/media/file?path=x.png&token=${TOKEN}`);
  });

  it('is not remembered when the shell cannot give it', async () => {
    installBridge(new Error('not started'));
    serve([{ status: 200, body: '{}' }]);
    await expect(sidecarSend('POST', '/x')).rejects.toThrow('not started');
    expect(urls).toEqual([]);
    installBridge('http://127.0.0.1:4321');
    await sidecarSend('POST', '/x');
    expect(auths).toEqual([`Bearer ${TOKEN}`]);
  });
});

describe('sidecarUrl and vaultPath', () => {
  it('asks the shell once and keeps the answer', async () => {
    await sidecarUrl();
    await sidecarUrl();
    expect(bridgeCalls.get_sidecar_url).toBe(1);
  });

  it('asks for the address and the token together, once for every caller on the way', async () => {
    // The shell holds its answers until both questions are in: asked one after the other, the
    // token's question would only come once the address is back, and this would never settle.
    const asked: string[] = [];
    let answerAll = () => {};
    const bothAsked = new Promise<void>((r) => (answerAll = r));
    (globalThis as any).webkit.messageHandlers.bridge.postMessage = async (m: { cmd: string }) => {
      asked.push(m.cmd);
      if (asked.length === 2) answerAll();
      await bothAsked;
      return m.cmd === 'get_sidecar_url' ? 'http://127.0.0.1:4321/' : TOKEN;
    };
    serve([{ status: 200, body: '{}' }]);
    await Promise.all([sidecarGet('/a'), sidecarGet('/b'), sidecarUrl()]);
    expect(asked.sort()).toEqual(['get_sidecar_token', 'get_sidecar_url']);
    expect(urls.sort()).toEqual(['http://127.0.0.1:4321/a', 'http://127.0.0.1:4321/b']);
    expect(auths).toEqual([`Bearer ${TOKEN}`, `Bearer ${TOKEN}`]);
  });

  it('does not remember a failure', async () => {
    installBridge(new Error('not started'));
    await expect(sidecarUrl()).rejects.toThrow('not started');
    installBridge('http://127.0.0.1:9/');
    await expect(sidecarUrl()).resolves.toBe('http://127.0.0.1:9');
  });

  it('fails at once outside the desktop shell', async () => {
    delete (globalThis as any).webkit;
    await expect(sidecarUrl()).rejects.toThrow(OUTSIDE_SHELL_TEXT);
  });

  it('reads the vault folder from /health once', async () => {
    serve([{ status: 200, body: '{"status":"ok","vault_path":"/home/u/rivizoz"}' }]);
    await expect(vaultPath()).resolves.toBe('/home/u/rivizoz');
    await expect(vaultPath()).resolves.toBe('/home/u/rivizoz');
    expect(urls).toHaveLength(1);
  });
});

describe('real pauses', () => {
  it('waits between attempts with the real timer', async () => {
    vi.useFakeTimers();
    transport.sleep = realSleep;
    serve([new TypeError('Failed to fetch'), { status: 200, body: '{}' }]);
    const p = sidecarGet('/health');
    await vi.advanceTimersByTimeAsync(GET_PAUSE_MS - 1);
    expect(urls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await expect(p).resolves.toEqual({});
    expect(urls).toHaveLength(2);
    vi.useRealTimers();
  });
});
