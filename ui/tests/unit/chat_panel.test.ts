import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { toolLabel, toolLink, type ToolOp } from '../../src/lib/text/chat_labels';
import { entryCommand } from '../../src/lib/text/entry_command';
import { handleShellDrop } from '../../src/lib/stores/attach';
import { chatStore } from '../../src/lib/stores/chat.svelte';
import { nav } from '../../src/lib/stores/navigation.svelte';
import { layout } from '../../src/lib/stores/layout.svelte';
import { appEvents } from '../../src/lib/stores/app_events';
import { resetSidecarCache, transport } from '../../src/lib/api/sidecar';

describe('tool breadcrumbs', () => {
  it('labels each tool and links only .md paths of the note tools', () => {
    const cases: { name: string; op: ToolOp; label: string; link: string | null }[] = [
      { name: 'create', op: { name: 'create_note', args: { path: 'Ideas.md' }, result: '' }, label: 'created Ideas.md', link: 'Ideas.md' },
      { name: 'create, not a note path', op: { name: 'create_note', args: { path: 'Ideas' }, result: '' }, label: 'created Ideas', link: null },
      { name: 'append', op: { name: 'append_to_note', args: { path: 'A/B.md' }, result: '' }, label: 'appended to A/B.md', link: 'A/B.md' },
      { name: 'edit', op: { name: 'edit_note', args: { path: 'C.md' }, result: '' }, label: 'edited C.md', link: 'C.md' },
      { name: 'move names the destination', op: { name: 'move_note', args: { src: 'Old.md', dst: 'Archive/Old.md' }, result: '' }, label: 'moved Archive/Old.md', link: 'Archive/Old.md' },
      { name: 'folder', op: { name: 'create_folder', args: { path: 'Projects' }, result: '' }, label: 'created folder Projects', link: null },
      { name: 'open', op: { name: 'open_inline_note', args: { path: 'Dailies/2026-05-24.md' }, result: '' }, label: 'opened Dailies/2026-05-24.md', link: 'Dailies/2026-05-24.md' },
      { name: 'remember', op: { name: 'remember', args: { note: 'x' }, result: '' }, label: 'saved to memory', link: null },
      { name: 'set', op: { name: 'set_reminder', args: { when: 'x', text: 'y' }, result: '' }, label: 'set reminder', link: null },
      { name: 'cancel', op: { name: 'cancel_reminder', args: {}, result: '' }, label: 'canceled reminder', link: null },
      { name: 'complete', op: { name: 'complete_task', args: { path: 'Tasks.md' }, result: '' }, label: 'marked task done', link: null },
      { name: 'search', op: { name: 'search_notes', args: { query: 'flow' }, result: '' }, label: 'searched: flow', link: null },
      { name: 'search without query', op: { name: 'search_notes', args: {}, result: '' }, label: 'searched: ', link: null },
      { name: 'read note hidden', op: { name: 'read_note', args: { path: 'A.md' }, result: '' }, label: '', link: null },
      { name: 'chatlog hidden', op: { name: 'read_chatlog', args: {}, result: '' }, label: '', link: null },
      { name: 'activity hidden', op: { name: 'read_activity', args: {}, result: '' }, label: '', link: null },
      { name: 'other tool', op: { name: 'list_tags', args: {}, result: '' }, label: 'list_tags', link: null },
      { name: 'path not text', op: { name: 'edit_note', args: { path: 7 }, result: '' }, label: 'edited ', link: null },
    ];
    for (const c of cases) {
      expect(toolLabel(c.op), c.name).toBe(c.label);
      expect(toolLink(c.op), c.name).toBe(c.link);
    }
  });
});

describe('entry commands', () => {
  it('keeps /help and /search in the interface and sends everything else', () => {
    const cases = [
      { text: '/help', want: { kind: 'help' } },
      { text: '/HeLp', want: { kind: 'help' } },
      { text: '/help me', want: { kind: 'send' } },
      { text: '/search', want: { kind: 'search', query: '' } },
      { text: '/Search  Flow state ', want: { kind: 'search', query: 'Flow state' } },
      { text: '/searchflow', want: { kind: 'send' } },
      { text: '/research topic', want: { kind: 'send' } },
      { text: 'hello', want: { kind: 'send' } },
    ];
    for (const c of cases) expect(entryCommand(c.text.trim()), c.text).toEqual(c.want);
  });
});

describe('desktop file drops', () => {
  let uploads: string[];
  const realFetch = transport.fetch;

  beforeEach(() => {
    uploads = [];
    nav.reset();
    layout.reset();
    chatStore.reset();
    resetSidecarCache();
    (globalThis as any).webkit = { messageHandlers: { bridge: { postMessage: async () => 'http://127.0.0.1:5555' } } };
    transport.fetch = async (url: string, init?: RequestInit) => {
      const u = new URL(url);
      if (u.pathname === '/file/read-base64') {
        const p = u.searchParams.get('path')!;
        if (p.endsWith('missing.png')) return new Response('{"detail":"not found"}', { status: 404, statusText: 'Not Found' });
        const mime = p.endsWith('.pdf') ? 'application/pdf' : 'image/png';
        return new Response(JSON.stringify({ name: p.split('/').pop(), mime, data: 'QUJD' }), { status: 200 });
      }
      if (u.pathname === '/media/upload') {
        const b = JSON.parse(String(init?.body));
        uploads.push(b.filename);
        return new Response(JSON.stringify({ path: `Attachments/${b.filename}` }), { status: 200 });
      }
      return new Response('{}', { status: 404, statusText: 'Not Found' });
    };
  });

  afterEach(() => {
    transport.fetch = realFetch;
    delete (globalThis as any).webkit;
  });

  it('acts by view: gallery upload, note embed of images only, chat attachment elsewhere', async () => {
    const cases = [
      { name: 'pdf on note', view: 'note', paths: ['/home/u/doc.pdf'], uploads: [], inserts: [], images: [], chatOpen: false, refresh: 0 },
      { name: 'pdf on media', view: 'media', paths: ['/home/u/doc.pdf'], uploads: ['doc.pdf'], inserts: [], images: [], chatOpen: false, refresh: 1 },
      { name: 'pdf elsewhere', view: 'browse', paths: ['/home/u/doc.pdf'], uploads: [], inserts: [], images: [], chatOpen: true, refresh: 0 },
      { name: 'images on note', view: 'note', paths: ['/a/one.png', '/a/doc.pdf', '/a/two.png'], uploads: ['one.png', 'two.png'], inserts: ['Attachments/one.png', 'Attachments/two.png'], images: [], chatOpen: false, refresh: 0 },
      { name: 'image elsewhere', view: 'calendar', paths: ['/a/one.png', '/a/missing.png'], uploads: [], inserts: [], images: ['one.png'], chatOpen: true, refresh: 0 },
      { name: 'nothing readable', view: 'browse', paths: ['/a/missing.png'], uploads: [], inserts: [], images: [], chatOpen: false, refresh: 0 },
    ] as const;
    const inserts: string[] = [];
    let refresh = 0;
    const offInsert = appEvents.on('insert-image', ({ path }) => inserts.push(path));
    const offMedia = appEvents.on('media-changed', () => refresh++);
    for (const c of cases) {
      nav.reset();
      layout.reset();
      chatStore.reset();
      uploads = [];
      inserts.length = 0;
      refresh = 0;
      nav.view = c.view;
      await handleShellDrop([...c.paths]);
      expect(uploads, c.name).toEqual(c.uploads);
      expect(inserts, c.name).toEqual(c.inserts);
      expect(chatStore.pendingImages.map((i) => i.name), c.name).toEqual(c.images);
      expect(chatStore.pendingImages.every((i) => i.dataUrl === 'data:image/png;base64,QUJD'), c.name).toBe(true);
      expect(layout.chatOpen, c.name).toBe(c.chatOpen);
      expect(refresh, c.name).toBe(c.refresh);
    }
    offInsert();
    offMedia();
  });
});

describe('the setup card on the first screen', () => {
  const realFetch = transport.fetch;
  let asked: string[];

  afterEach(() => {
    transport.fetch = realFetch;
    delete (globalThis as any).webkit;
  });

  it('asks to sign in only when the hosted service is the chosen provider, and calls nothing else', async () => {
    const cases = [
      { name: 'local model', settings: { provider: 'local', rivizoz_signed_in: false, api_key_set: false }, setup: null },
      { name: 'API with a key', settings: { provider: 'api', rivizoz_signed_in: false, api_key_set: true }, setup: null },
      { name: 'API without a key', settings: { provider: 'api', rivizoz_signed_in: false, api_key_set: false }, setup: 'needs_api_key' },
      { name: 'hosted, signed out', settings: { provider: 'rivizoz', rivizoz_signed_in: false, api_key_set: false }, setup: 'needs_sign_in' },
      { name: 'hosted, signed in', settings: { provider: 'rivizoz', rivizoz_signed_in: true, api_key_set: false }, setup: null },
    ];
    for (const c of cases) {
      chatStore.reset();
      resetSidecarCache();
      asked = [];
      (globalThis as any).webkit = { messageHandlers: { bridge: { postMessage: async () => 'http://127.0.0.1:5555' } } };
      transport.fetch = async (url: string) => {
        const u = new URL(url);
        asked.push(u.pathname);
        if (u.pathname === '/settings') return new Response(JSON.stringify(c.settings), { status: 200 });
        return new Response('{}', { status: 404, statusText: 'Not Found' });
      };
      await chatStore.checkSetup();
      expect(chatStore.setup, c.name).toBe(c.setup);
      expect(asked, c.name).toEqual(['/settings']);
    }
  });
});
