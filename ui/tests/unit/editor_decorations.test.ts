import { describe, expect, it } from 'vitest';
import { decorateLine, decorateRange, findBareLinks, type LineDeco } from '../../src/lib/editor/line_rules';
import { hiddenRanges } from '../../src/lib/editor/hidden_markup';
import { pickerQuery, rankSuggestions } from '../../src/lib/editor/picker_rank';
import { stateOf } from './editor_helpers';

const show = (text: string, d: LineDeco) => `${d.kind}:${text.slice(d.from, 'to' in d ? d.to : d.from)}`;

describe('line decorations', () => {
  it('applies the rules of a line in order', () => {
    const cases = [
      { name: 'indented checked task', text: '    - [x] done thing', want: ['checkbox:    - [x] ', 'task-done:done thing'] },
      { name: 'open task', text: '* [ ] open', want: ['checkbox:* [ ] '] },
      { name: 'no space after the box', text: '- [ ]', want: [] },
      { name: 'two spaces after the box keep one', text: '- [ ]  x', want: ['checkbox:- [ ] '] },
      { name: 'bold attribution', text: '**[[OSSEL]] · 2026-05-24 4:49 PM**', want: ['attrib:'] },
      { name: 'plain attribution', text: 'OSSEL: noted', want: ['attrib:'] },
      { name: 'attribution is case-sensitive', text: 'ossel: noted', want: [] },
      { name: 'image embed', text: 'see ![[Media/a b.PNG]] here', want: ['image:![[Media/a b.PNG]]'] },
      { name: 'not an image', text: '![[notes/plan.md]]', want: [] },
      {
        name: 'video short link with time',
        text: '  https://youtu.be/dQw4w9WgXcQ?t=42  ',
        want: ['video:  https://youtu.be/dQw4w9WgXcQ?t=42  '],
      },
      { name: 'video shorts page', text: 'https://m.youtube.com/shorts/abcdefghijk', want: ['video:https://m.youtube.com/shorts/abcdefghijk'] },
      { name: 'video in a sentence is a link', text: 'watch https://youtu.be/dQw4w9WgXcQ now', want: ['link:https://youtu.be/dQw4w9WgXcQ'] },
      { name: 'id of the wrong length', text: 'https://youtu.be/short', want: ['link:https://youtu.be/short'] },
      { name: 'final full stop left out', text: 'Read https://example.com/a.', want: ['link:https://example.com/a'] },
      { name: 'closing paren ends it', text: '(https://x.example/p) and "https://y.example"', want: ['link:https://x.example/p', 'link:https://y.example'] },
      { name: 'task with link', text: '- [ ] read https://z.example', want: ['checkbox:- [ ] ', 'link:https://z.example'] },
    ];
    for (const c of cases) {
      expect(decorateLine(c.text, 0).map((d) => show(c.text, d)), c.name).toEqual(c.want);
    }
  });

  it('remembers where the task state character is', () => {
    const [box] = decorateLine('  + [X] x', 10);
    expect(box).toMatchObject({ kind: 'checkbox', checked: true, statePos: 15 });
  });

  it('covers exactly the lines of the range asked for', () => {
    const state = stateOf('- [ ] a\nplain\n- [x] b\nhttps://q.example‸');
    const second = state.doc.line(2);
    const third = state.doc.line(3);
    const got = decorateRange(state, second.from, third.to).map((d) => d.kind);
    expect(got).toEqual(['checkbox', 'task-done']);
  });

  it('finds bare links without trailing sentence marks', () => {
    expect(findBareLinks('a http://x.y/z?!, b https://q.r').map((l) => l.url)).toEqual(['http://x.y/z', 'https://q.r']);
    expect(findBareLinks('just http:// here')).toEqual([]);
  });
});

describe('hidden markup', () => {
  it('hides marks and the spaces after heading and quote marks', () => {
    const cases = [
      { name: 'heading', text: '##  Title', want: ['##  '] },
      { name: 'emphasis and strong', text: 'a *b* **c**', want: ['*', '*', '**', '**'] },
      { name: 'code and strike', text: '`x` ~~y~~', want: ['`', '`', '~~', '~~'] },
      { name: 'link keeps its url', text: '[t](http://u.v)', want: ['[', ']', '(', ')'] },
      { name: 'quote', text: '> said', want: ['> '] },
      { name: 'wikilink brackets stay', text: 'see [[Plan]] and **[[OSSEL]]**', want: ['**', '**'] },
    ];
    for (const c of cases) {
      const state = stateOf(c.text + '‸');
      const got = hiddenRanges(state, 0, state.doc.length).map((r) => state.sliceDoc(r.from, r.to));
      expect(got, c.name).toEqual(c.want);
    }
  });

  it('looks only at the range asked for', () => {
    const state = stateOf('# One\n\n**two**\n\n# Three‸');
    const line3 = state.doc.line(3);
    expect(hiddenRanges(state, line3.from, line3.to).map((r) => state.sliceDoc(r.from, r.to))).toEqual(['**', '**']);
  });
});

describe('wikilink picker', () => {
  const notes = [
    'Projects/plan.md', 'Planning.md', 'System/Activity/2026-05-19.md', 'Work/airplane.md', 'Open.md',
    'a/Plans.md', 'b/plank.md', 'c/planet.md', 'd/plant.md', 'plans/other.md', 'zz.MD',
  ];

  it('ranks stems that start with the query first, then earlier matches, at most six', () => {
    const got = rankSuggestions(notes, ' Plan ', 'Open.md').map((s) => s.path);
    expect(got).toEqual(['Projects/plan.md', 'c/planet.md', 'b/plank.md', 'Planning.md', 'a/Plans.md', 'd/plant.md']);
  });

  it('falls back to the folder part and never offers System notes or the open note', () => {
    const cases = [
      { name: 'match in the folder only', q: 'plans/', active: null, want: ['plans/other.md'] },
      { name: 'match inside the stem', q: 'lane', active: null, want: ['c/planet.md', 'Work/airplane.md'] },
      { name: 'system notes skipped', q: '2026', active: null, want: [] },
      { name: 'open note skipped', q: 'open', active: 'Open.md', want: [] },
    ];
    for (const c of cases) expect(rankSuggestions(notes, c.q, c.active).map((s) => s.path), c.name).toEqual(c.want);
  });

  it('offers notes by the aliases their front matter lists, each note once', () => {
    const paths = ['Obsidian.md', 'Other.md', 'Work/Tool.md'];
    const aliases = { 'Obsidian.md': ['Obsi', 'Vault app'], 'Work/Tool.md': ['Hammer'] };
    const cases = [
      { name: 'by alias', q: 'hamm', want: [{ path: 'Work/Tool.md', stem: 'Tool', alias: 'Hammer' }] },
      { name: 'name and alias both match: the name', q: 'obs', want: [{ path: 'Obsidian.md', stem: 'Obsidian' }] },
      { name: 'alias inside', q: 'app', want: [{ path: 'Obsidian.md', stem: 'Obsidian', alias: 'Vault app' }] },
      { name: 'empty query: names only', q: '', want: [{ path: 'Obsidian.md', stem: 'Obsidian' }, { path: 'Other.md', stem: 'Other' }, { path: 'Work/Tool.md', stem: 'Tool' }] },
    ];
    for (const c of cases) expect(rankSuggestions(paths, c.q, null, aliases), c.name).toEqual(c.want);
    // Typing on narrows among earlier matches; an alias the name hid stays reachable.
    expect(rankSuggestions(paths, 'o', null, aliases).map((s) => s.path)).toEqual(['Obsidian.md', 'Other.md', 'Work/Tool.md']);
    expect(rankSuggestions(paths, 'vau', null, aliases)).toEqual([{ path: 'Obsidian.md', stem: 'Obsidian', alias: 'Vault app' }]);
  });

  it('orders by stem with an empty query and strips .md in any case', () => {
    const got = rankSuggestions(['b.md', 'A.md', 'zz.MD'], '', null);
    expect(got).toEqual([{ path: 'A.md', stem: 'A' }, { path: 'b.md', stem: 'b' }, { path: 'zz.MD', stem: 'zz' }]);
  });

  it('reads the query and anchor before the cursor', () => {
    const cases = [
      { name: 'double bracket', text: 'see [[pla', want: { query: 'pla', anchor: 4 } },
      { name: 'single bracket', text: 'x [pl', want: { query: 'pl', anchor: 2 } },
      { name: 'closed link', text: 'see [[a]] b', want: null },
      { name: 'no bracket', text: 'plain', want: null },
    ];
    for (const c of cases) expect(pickerQuery(c.text, 100), c.name).toEqual(c.want && { ...c.want, anchor: c.want.anchor + 100 });
  });
});

import { anchorPosition, wikiLinkRanges, wikiTargetAt } from '../../src/lib/editor/wikilinks';
import { listMarkRanges } from '../../src/lib/editor/list_marks';

describe('wiki link brackets and list marks', () => {
  it('hides a link\'s brackets unless a cursor touches it', () => {
    const cases = [
      { name: 'cursor away', text: 'see [[Plan]] and ‸x', want: ['hide:[[', 'mark:Plan', 'hide:]]'] },
      { name: 'cursor inside', text: 'see [[Pl‸an]] x', want: ['mark:[[Plan]]'] },
      { name: 'cursor right after', text: 'see [[Plan]]‸ x', want: ['mark:[[Plan]]'] },
      { name: 'only the touched one shows', text: '[[A]] [[B‸]]', want: ['hide:[[', 'mark:A', 'hide:]]', 'mark:[[B]]'] },
      { name: 'embeds are not links', text: '![[pic.png]] ‸', want: [] },
      { name: 'heading and table alias', text: '| [[Plan#Goals\\|g]] | ‸', want: ['hide:[[', 'mark:Plan#Goals\\|g', 'hide:]]'] },
      { name: 'inline code is no link', text: '`[[Plan]]` [[B]] ‸', want: ['hide:[[', 'mark:B', 'hide:]]'] },
    ];
    for (const c of cases) {
      const state = stateOf(c.text);
      const line = state.doc.line(1);
      const got = wikiLinkRanges(state, line.from, line.text).map((r) => `${r.hide ? 'hide' : 'mark'}:${state.sliceDoc(r.from, r.to)}`);
      expect(got, c.name).toEqual(c.want);
    }
  });

  it('marks no link inside fenced code, and Ctrl+click reads the anchor', () => {
    const state = stateOf('```\n[[Plan]]\n```\n[[Plan#Goals|g]]‸');
    const fenced = state.doc.line(2);
    expect(wikiLinkRanges(state, fenced.from, fenced.text)).toEqual([]);
    expect(wikiTargetAt(state, fenced.from + 3)).toBeNull();
    const after = state.doc.line(4);
    expect(wikiTargetAt(state, after.from + 3)).toEqual({ target: 'Plan', anchor: 'Goals' });
  });

  it('finds the line a heading or block anchor names', () => {
    const state = stateOf('# Plan\n\n## Goals  for 2026 ##\ntext ^b1\n    # not a heading\n‸');
    const cases: [string, number | null][] = [
      ['Goals for 2026', state.doc.line(3).from],
      ['goals for 2026', state.doc.line(3).from],
      ['^b1', state.doc.line(4).from],
      ['not a heading', null],
      ['Missing', null],
    ];
    for (const [anchor, want] of cases) expect(anchorPosition(state, anchor), anchor).toBe(want);
  });

  it('finds the marks of bullet and numbered lists, not dashes in text', () => {
    const state = stateOf('- a\n  * b\n1. c\nx - y\n---\n‸');
    expect(listMarkRanges(state, 0, state.doc.length).map((r) => state.sliceDoc(r.from, r.to))).toEqual(['-', '*', '1.']);
  });
});
