// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import SearchView from '../../src/lib/views/SearchView.svelte';
import { resetSidecarCache, transport } from '../../src/lib/api/sidecar';
import { nav } from '../../src/lib/stores/navigation.svelte';
import { highlightSnippet } from '../../src/lib/views/list_rules';

describe('snippet highlighting', () => {
  it('finds the query literally and without regard to case', () => {
    const cases = [
      { name: 'full stop', snippet: 'version 1x2 then 1.2 here', q: '1.2', want: ['version 1x2 then ', '1.2', ' here'] },
      { name: 'bracket', snippet: 'see [draft] and draft', q: '[draft', want: ['see ', '[draft', '] and draft'] },
      { name: 'regex class chars', snippet: 'a+b (c|d)* end', q: '(c|d)*', want: ['a+b ', '(c|d)*', ' end'] },
      { name: 'case', snippet: 'The Quick fox', q: 'quick', want: ['The ', 'Quick', ' fox'] },
      { name: 'first occurrence only', snippet: 'ab ab', q: 'ab', want: ['', 'ab', ' ab'] },
      { name: 'no match', snippet: 'nothing', q: 'zz', want: ['nothing', '', ''] },
      { name: 'empty query', snippet: 'text', q: '  ', want: ['text', '', ''] },
      { name: 'surrounding spaces ignored', snippet: 'x foo y', q: ' foo ', want: ['x ', 'foo', ' y'] },
    ];
    for (const c of cases) {
      const h = highlightSnippet(c.snippet, c.q);
      expect([h.before, h.hit, h.after], c.name).toEqual(c.want);
    }
  });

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
