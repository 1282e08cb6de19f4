import { describe, expect, it } from 'vitest';
import { linkKey, newNotePathFor, resolveLink, wikiLinksIn } from '../../src/lib/text/wikilinks';

describe('wikiLinksIn', () => {
  it('finds links the way the link graph reads them', () => {
    const cases: [string, { from: number; to: number; target: string }[]][] = [
      ['see [[Plan]] and [[ Projects/Roadmap | the map ]].', [
        { from: 4, to: 12, target: 'Plan' },
        { from: 17, to: 49, target: 'Projects/Roadmap' },
      ]],
      ['an embed ![[Media/a.png]] is no link', []],
      ['[[]] and [[|x]] are empty', []],
      ['unclosed [[Plan', []],
      ['[[a]][[b]]', [{ from: 0, to: 5, target: 'a' }, { from: 5, to: 10, target: 'b' }]],
    ];
    for (const [line, want] of cases) expect(wikiLinksIn(line), line).toEqual(want);
  });
});

describe('resolveLink', () => {
  const paths = ['Projects/Plan.md', 'Plan.md', 'Archive/Old/Plan.md', 'plan notes.md', 'Dailies/2026-05-24.md',
    'System/ChatLog/2026-05-24.md', 'Ab/X.md', 'Cd/X.md'];
  it('opens the shortest path of the note the target names', () => {
    const cases: [string, string | null][] = [
      ['Plan', 'Plan.md'],
      [' Plan ', 'Plan.md'],
      ['Projects/Plan', 'Plan.md'], // only the name counts, as in the graph
      ['Plan.MD', 'Plan.md'],
      ['plan', null], // names are case-sensitive
      ['Plan#Goals', null],
      ['2026-05-24', 'Dailies/2026-05-24.md'],
      ['X', 'Ab/X.md'], // equal length: the first listed
      ['', null],
    ];
    for (const [target, want] of cases) expect(resolveLink(target, paths), target).toBe(want);
  });

  it('places a note for a missing link at the vault root under the link name', () => {
    expect(linkKey('Projects/New idea.md')).toBe('New idea');
    expect(newNotePathFor('Projects/New idea.md')).toBe('New idea.md');
    expect(newNotePathFor('  ')).toBeNull();
  });
});
