import { describe, expect, it } from 'vitest';
import { focusSnippet, searchTerms } from '../../src/lib/views/snippet_focus';

// Parts written compactly: marked text in [brackets].
const show = (parts: { text: string; hit: boolean }[]) => parts.map((p) => (p.hit ? `[${p.text}]` : p.text)).join('');

describe('search terms', () => {
  it('is the whole query, or each distinct word in all-words mode', () => {
    expect(searchTerms('  a b  ', false)).toEqual(['a b']);
    expect(searchTerms('  ', false)).toEqual([]);
    expect(searchTerms(' Tea  toast\ttea ', true)).toEqual(['Tea', 'toast']);
  });
});

describe('snippet focus', () => {
  const far = 'one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen';
  const cases = [
    { name: 'short lead: shown whole', snippet: 'the plan is here', terms: ['plan'], want: 'the [plan] is here' },
    { name: 'every occurrence, case kept', snippet: 'Plan, plan, PLAN', terms: ['plan'], want: '[Plan], [plan], [PLAN]' },
    { name: 'literal: pattern characters are text', snippet: 'a.i ai a[i]', terms: ['a[i]'], want: 'a.i ai [a[i]]' },
    { name: 'words in any order', snippet: 'toast then tea', terms: ['tea', 'toast'], want: '[toast] then [tea]' },
    { name: 'longest term wins where two start', snippet: 'teapot tea', terms: ['tea', 'teapot'], want: '[teapot] [tea]' },
    { name: 'no hit: whole and plain', snippet: 'nothing', terms: ['zz'], want: 'nothing' },
    { name: 'no terms', snippet: 'text', terms: [], want: 'text' },
    {
      name: 'far hit: cut at a word boundary within the lead, ellipsis in front',
      snippet: `${far} HIT after`,
      terms: ['hit'],
      want: '\u2026thirteen fourteen fifteen sixteen [HIT] after',
    },
    {
      name: 'far hit in one long run: cut exactly at the lead',
      snippet: `${'x'.repeat(100)}hit`,
      terms: ['hit'],
      want: `\u2026${'x'.repeat(40)}[hit]`,
    },
    { name: 'length-changing lower case: unmarked', snippet: 'İstanbul plan', terms: ['plan'], want: 'İstanbul plan' },
  ];
  for (const c of cases) {
    it(c.name, () => expect(show(focusSnippet(c.snippet, c.terms))).toBe(c.want));
  }

  it('keeps the hit within the lead on the shown text', () => {
    const parts = focusSnippet(`${far} ${far} target`, ['target'], 30);
    const before = parts[0].text;
    expect(parts[1]).toEqual({ text: 'target', hit: true });
    expect(before.startsWith('\u2026')).toBe(true);
    expect(before.length - 1).toBeLessThanOrEqual(30);
  });
});
