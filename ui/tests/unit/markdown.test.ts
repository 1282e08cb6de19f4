// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { completeBlocksEnd, renderMarkdown, safeLinkUrl, StreamingMarkdown } from '../../src/lib/text/markdown';

// What the renderer may produce, and nothing else: these tags, these attributes.
const TAGS = new Set([
  'P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'STRONG', 'EM', 'DEL', 'CODE', 'PRE', 'BR', 'A', 'UL', 'OL', 'LI',
  'BLOCKQUOTE', 'HR', 'TABLE', 'THEAD', 'TBODY', 'TR', 'TH', 'TD', 'DIV', 'SPAN', 'BUTTON',
]);
const ATTRS: Record<string, Set<string>> = {
  A: new Set(['href', 'class']),
  DIV: new Set(['class']),
  SPAN: new Set(['class']),
  BUTTON: new Set(['type', 'class', 'aria-label']),
  TH: new Set(['class']),
  TD: new Set(['class']),
  OL: new Set(['start']),
};

function parse(html: string): HTMLElement {
  const box = document.createElement('div');
  box.innerHTML = html;
  return box;
}

/** Every element is allowed, with allowed attributes; every link is http(s) or mailto. */
function expectOnlySafeMarkup(html: string): void {
  for (const el of parse(html).querySelectorAll('*')) {
    expect(TAGS.has(el.tagName), `tag ${el.tagName} in ${html}`).toBe(true);
    for (const a of el.getAttributeNames()) {
      expect(ATTRS[el.tagName]?.has(a) ?? false, `attribute ${a} on ${el.tagName} in ${html}`).toBe(true);
    }
    if (el.tagName === 'A') expect(el.getAttribute('href')).toMatch(/^(https?:\/\/|mailto:)/);
  }
}

describe('markdown sanitizer', () => {
  const hostile: { name: string; src: string; visible?: string }[] = [
    { name: 'script tag', src: '<script>alert(1)</script>', visible: '<script>alert(1)</script>' },
    { name: 'script inside a paragraph', src: 'hi <script>alert(1)</script> there', visible: '<script>' },
    { name: 'javascript link', src: '[click](javascript:alert(1))', visible: 'click' },
    { name: 'javascript link, mixed case and spaces', src: '[x]( JaVaScRiPt:alert(1))' },
    { name: 'javascript hidden by a tab entity', src: '[x](java&#9;script:alert(1))' },
    { name: 'javascript by entities', src: '[x](&#106;avascript:alert(1))' },
    { name: 'data link', src: '[x](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)' },
    { name: 'vbscript link', src: '[x](vbscript:msgbox(1))' },
    { name: 'autolink with javascript', src: '<javascript:alert(1)>' },
    { name: 'raw img with onerror', src: '<img src=x onerror="alert(1)">', visible: 'onerror' },
    { name: 'event attribute on a div block', src: '<div onclick="alert(1)">press</div>' },
    { name: 'iframe', src: '<iframe src="https://evil.example"></iframe>' },
    { name: 'style tag', src: '<style>body{display:none}</style>' },
    { name: 'markdown image with javascript', src: '![x](javascript:alert(1))' },
    { name: 'markdown image loads nothing', src: '![pic](https://evil.example/track.png)' },
    { name: 'link title cannot break out', src: '[x](https://a.example "t\\" onmouseover=\\"alert(1))' },
    { name: 'quote in the address', src: '[x](https://a.example/"onmouseover="alert(1))' },
    { name: 'html inside a link label', src: '[<img src=x onerror=alert(1)>](https://a.example)' },
    { name: 'html inside a table cell', src: '| a |\n|---|\n| <svg onload=alert(1)> |' },
    { name: 'html inside a heading', src: '# <a href="javascript:alert(1)">x</a>' },
    { name: 'code language cannot inject', src: '```"><script>alert(1)</script>\nx\n```' },
    { name: 'nested emphasis with html', src: '**bold _<b onmouseover=alert(1)>x</b>_**' },
    { name: 'html comment', src: '<!-- <script>alert(1)</script> -->' },
    { name: 'reference link to javascript', src: '[x][r]\n\n[r]: javascript:alert(1)' },
  ];
  it.each(hostile)('$name', ({ src, visible }) => {
    const html = renderMarkdown(src);
    expectOnlySafeMarkup(html);
    if (visible) expect(parse(html).textContent).toContain(visible);
  });

  it('renders the everyday constructs as markup', () => {
    const src = [
      '## Plan',
      '',
      'Some **bold**, _em_, ~~gone~~ and `code` with a [link](https://example.com/a?b=1).',
      '',
      '- one',
      '- two',
      '',
      '3. third',
      '4. fourth',
      '',
      '```ts',
      'const a = 1 < 2;',
      '```',
      '',
      '| k | v |',
      '|:--|--:|',
      '| a | 1 |',
    ].join('\n');
    const box = parse(renderMarkdown(src));
    expect(box.querySelector('h2')?.textContent).toBe('Plan');
    expect(box.querySelector('strong')?.textContent).toBe('bold');
    expect(box.querySelector('em')?.textContent).toBe('em');
    expect(box.querySelector('del')?.textContent).toBe('gone');
    expect(box.querySelector('p code')?.textContent).toBe('code');
    expect(box.querySelector('a')?.getAttribute('href')).toBe('https://example.com/a?b=1');
    expect([...box.querySelectorAll('ul li')].map((l) => l.textContent)).toEqual(['one', 'two']);
    expect(box.querySelector('ol')?.getAttribute('start')).toBe('3');
    expect(box.querySelector('.md-code pre code')?.textContent).toBe('const a = 1 < 2;');
    expect(box.querySelector('.md-code .md-copy')).not.toBeNull();
    expect([...box.querySelectorAll('td')].map((c) => c.className)).toEqual(['al-left', 'al-right']);
    expectOnlySafeMarkup(box.innerHTML);
  });

  it('keeps only absolute http, https and mailto addresses', () => {
    const cases: [string, string | null][] = [
      ['https://a.example/x', 'https://a.example/x'],
      ['http://a.example', 'http://a.example/'],
      ['mailto:me@a.example', 'mailto:me@a.example'],
      ['javascript:alert(1)', null],
      ['java\tscript:alert(1)', null],
      ['  JAVASCRIPT:alert(1)', null],
      ['data:text/html,x', null],
      ['file:///etc/passwd', null],
      ['Notes/A.md', null],
      ['//evil.example', null],
    ];
    for (const [href, want] of cases) expect(safeLinkUrl(href), href).toBe(want);
  });
});

describe('streaming markdown', () => {
  it('cuts after the last blank line outside a code fence', () => {
    expect(completeBlocksEnd('a\n\nb')).toBe(3);
    expect(completeBlocksEnd('a\n\n```\nx\n\ny')).toBe(3);
    expect(completeBlocksEnd('a\n\n```\nx\n\n```\n\nz')).toBe(15);
    expect(completeBlocksEnd('no break yet')).toBe(0);
  });

  it('renders the same markup as a whole render while text arrives in pieces', () => {
    const full = '**Plan**\n\nfirst para\n\n```\ncode\n\nmore\n```\n\nlast *bit*';
    const s = new StreamingMarkdown();
    let html = '';
    for (let i = 1; i <= full.length; i++) html = s.render(full.slice(0, i));
    expect(parse(html).innerHTML).toBe(parse(renderMarkdown(full)).innerHTML);
  });
});
