// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import SearchView from '../../src/lib/views/SearchView.svelte';
import { resetSidecarCache, transport } from '../../src/lib/api/sidecar';
import { nav } from '../../src/lib/stores/navigation.svelte';

describe('snippet highlighting', () => {
  it('keeps markup in a snippet as text when rendered', async () => {
    nav.reset();
    resetSidecarCache();
    (globalThis as any).webkit = { messageHandlers: { bridge: { postMessage: async () => 'http://127.0.0.1:1' } } };
    transport.fetch = async () =>
      new Response(JSON.stringify({ results: [{ path: 'a/N.md', snippet: 'x <img src=q onerror=alert(1)> [b] y' }] }), {
        status: 200, headers: { 'content-type': 'application/json' },
      });
    nav.activeSearch = '[b]';
    const target = document.createElement('div');
    document.body.appendChild(target);
    const view = mount(SearchView, { target });
    for (let i = 0; i < 20 && !target.querySelector('mark'); i++) {
      await new Promise((r) => setTimeout(r, 5));
      flushSync();
    }
    expect(target.querySelector('img')).toBeNull();
    expect(target.querySelector('mark')?.textContent).toBe('[b]');
    expect(target.querySelector('.snippet')?.textContent).toBe('x <img src=q onerror=alert(1)> [b] y');
    expect(target.querySelector('.count')?.textContent).toBe('1 result');
    unmount(view);
    delete (globalThis as any).webkit;
  }, 20000);
});
