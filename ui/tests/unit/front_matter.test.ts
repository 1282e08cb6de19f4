import { describe, expect, it } from 'vitest';
import {
  frontMatterPrivacy,
  frontMatterTags,
  frontMatterValue,
  scalarLines,
  splitFrontMatter,
  withFrontMatterKey,
  yamlScalar,
} from '../../src/lib/text/front_matter';

describe('front matter split', () => {
  const cases: { name: string; text: string; block: string | null; body?: string }[] = [
    { name: 'block list', text: '---\ntags:\n  - a\n  - b\n---\n# Title\n', block: '---\ntags:\n  - a\n  - b\n---\n', body: '# Title\n' },
    { name: 'CRLF', text: '---\r\ntitle: x\r\n---\r\nbody\r\n', block: '---\r\ntitle: x\r\n---\r\n', body: 'body\r\n' },
    { name: 'empty block', text: '---\n---\nbody', block: '---\n---\n', body: 'body' },
    { name: 'closing fence at the very end', text: '---\na: 1\n---', block: '---\na: 1\n---', body: '' },
    { name: 'YAML end marker closes', text: '---\na: 1\n...\nbody', block: '---\na: 1\n...\n', body: 'body' },
    { name: '--- later in the body stays body', text: '---\na: 1\n---\nx\n---\ny\n', block: '---\na: 1\n---\n', body: 'x\n---\ny\n' },
    { name: 'no front matter', text: 'created : 05/24/2026 4:16pm\n\nbody', block: null },
    { name: 'a rule first, never closed', text: '---\nsome text', block: null },
    { name: 'four dashes are a rule', text: '----\na: 1\n---\n', block: null },
    { name: 'only a fence line', text: '---', block: null },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const fm = splitFrontMatter(c.text);
      if (c.block === null) {
        expect(fm).toBeNull();
        return;
      }
      expect(fm?.block).toBe(c.block);
      expect(fm?.body).toBe(c.body);
      expect(fm!.block + fm!.body).toBe(c.text);
    });
  }
});

describe('front matter keys', () => {
  const cases: { name: string; text: string; tags: string[]; privacy: 'locked' | 'sharable' | null; title?: string }[] = [
    { name: 'block list', text: '---\ntags:\n  - seedling\n  - "quoted"\n---\n', tags: ['seedling', 'quoted'], privacy: null },
    { name: 'unindented block list', text: '---\ntags:\n- a\n- b\ntitle: T\n---\n', tags: ['a', 'b'], privacy: null, title: 'T' },
    { name: 'inline list', text: "---\ntags: [a, 'b', \"#c\"]\n---\n", tags: ['a', 'b', 'c'], privacy: null },
    { name: 'inline list over lines', text: '---\ntags: [a,\n  b]\n---\n', tags: ['a', 'b'], privacy: null },
    { name: 'plain words', text: '---\ntags: a b\n---\n', tags: ['a', 'b'], privacy: null },
    { name: 'plain with commas', text: '---\ntags: a, b\n---\n', tags: ['a', 'b'], privacy: null },
    { name: 'singular key, CRLF', text: '---\r\ntag: solo\r\nprivacy: locked\r\n---\r\n', tags: ['solo'], privacy: 'locked' },
    { name: 'numbers are no tags', text: '---\ntags: [2024, x1]\n---\n', tags: ['x1'], privacy: null },
    { name: 'quoted privacy', text: '---\nprivacy: "sharable"\n---\n', tags: [], privacy: 'sharable' },
    { name: 'earlier private key', text: '---\nprivate: yes\n---\n', tags: [], privacy: 'locked' },
    { name: 'comment after a value', text: '---\nprivacy: locked # me\ntitle: "A # B"\n---\n', tags: [], privacy: 'locked', title: 'A # B' },
    { name: 'nested key is not top level', text: '---\nmeta:\n  privacy: locked\n---\n', tags: [], privacy: null },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const fm = splitFrontMatter(c.text)!;
      expect(frontMatterTags(fm)).toEqual(c.tags);
      expect(frontMatterPrivacy(fm)).toBe(c.privacy);
      if (c.title !== undefined) expect(frontMatterValue(fm, 'title')).toBe(c.title);
    });
  }
});

describe('front matter writing', () => {
  const cases: { name: string; text: string; out: string | null }[] = [
    { name: 'replaces the key line only', text: '---\ntags: [a]\nprivacy: sharable\nx: 1\n---\nbody', out: '---\ntags: [a]\nprivacy: locked\nx: 1\n---\nbody' },
    { name: 'adds above the closing fence', text: '---\ntags:\n  - a\n---\n# T\n', out: '---\ntags:\n  - a\nprivacy: locked\n---\n# T\n' },
    { name: 'keeps CRLF line ends', text: '---\r\ntitle: x\r\nprivacy: no\r\n---\r\nb\r\n', out: '---\r\ntitle: x\r\nprivacy: locked\r\n---\r\nb\r\n' },
    { name: 'adds with CRLF', text: '---\r\ntitle: x\r\n---\r\nb', out: '---\r\ntitle: x\r\nprivacy: locked\r\n---\r\nb' },
    { name: 'empty block', text: '---\n---\nbody', out: '---\nprivacy: locked\n---\nbody' },
    { name: 'a privacy line in the body is left alone', text: '---\na: 1\n---\nprivacy: sharable\n', out: '---\na: 1\nprivacy: locked\n---\nprivacy: sharable\n' },
    { name: 'no front matter', text: 'privacy : sharable\n\nbody', out: null },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(withFrontMatterKey(c.text, 'privacy', 'locked')).toBe(c.out);
    });
  }
});

describe('front matter values the user edits', () => {
  it('quotes a value only when YAML would read it otherwise, and reads it back the same', () => {
    const cases = [
      { value: '2026-06-02', out: '2026-06-02' },
      { value: 'Trip: Lisbon', out: '"Trip: Lisbon"' },
      { value: 'a # not a comment', out: '"a # not a comment"' },
      { value: 'yes', out: '"yes"' },
      { value: '[not a list]', out: '"[not a list]"' },
      { value: 'say "hi"', out: 'say "hi"' },
      { value: '"quoted"', out: '"\\"quoted\\""' },
      { value: '', out: '""' },
    ];
    for (const c of cases) {
      expect(yamlScalar(c.value), c.value).toBe(c.out);
      const fm = splitFrontMatter(withFrontMatterKey('---\nk: x\n---\n', 'k', yamlScalar(c.value))!)!;
      expect(frontMatterValue(fm, 'k'), c.value).toBe(c.value);
    }
  });

  it('offers the one-line values, not lists or maps', () => {
    const fm = splitFrontMatter('---\r\ntitle: "A: B"\r\ntags:\r\n  - x\r\naliases: [a]\r\ndate: 2026-05-01 # day\r\nmeta:\r\n  k: v\r\n---\r\n')!;
    expect(scalarLines(fm)).toEqual([
      { line: 0, key: 'title', value: 'A: B' },
      { line: 4, key: 'date', value: '2026-05-01' },
    ]);
  });
});
