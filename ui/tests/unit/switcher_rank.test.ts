import { describe, expect, it } from 'vitest';
import { RECENT_MAX, SWITCHER_ROWS, fold, rankNotes, withRecent } from '../../src/lib/text/switcher_rank';

const PATHS = ['Café ideas.md', 'Projects/Cafe budget.md', 'Recipes/Crème brûlée.md', 'Archive/Plan.md',
  'Planet.md', 'Explain plans.md', 'System/ChatLog/Plan.md', 'Pxlxaxn.md'];

describe('rankNotes', () => {
  it('matches fuzzily and without accents, best matches first, recent first among equals', () => {
    const cases: { q: string; recent: string[]; want: string[] }[] = [
      // accents and case do not matter, either way round
      { q: 'cafe', recent: [], want: ['Projects/Cafe budget.md', 'Café ideas.md'] },
      { q: 'CAFÉ', recent: ['Café ideas.md'], want: ['Café ideas.md', 'Projects/Cafe budget.md'] },
      { q: 'creme', recent: [], want: ['Recipes/Crème brûlée.md'] },
      // prefix, then inside the name, then letters with gaps; never System notes
      { q: 'plan', recent: [], want: ['Archive/Plan.md', 'Planet.md', 'Explain plans.md', 'Pxlxaxn.md'] },
      { q: 'plan', recent: ['Planet.md'], want: ['Planet.md', 'Archive/Plan.md', 'Explain plans.md', 'Pxlxaxn.md'] },
      { q: 'zzz', recent: [], want: [] },
    ];
    for (const c of cases) expect(rankNotes(c.q, PATHS, c.recent), c.q).toEqual(c.want);
  });

  it('finds notes by the aliases their front matter lists, scored by the better match', () => {
    const aliases = { 'Planet.md': ['Obsi', 'Vault app'], 'Archive/Plan.md': ['Roadmap'] };
    const cases: { q: string; want: string[] }[] = [
      { q: 'obsi', want: ['Planet.md'] },
      { q: 'road', want: ['Archive/Plan.md'] },
      { q: 'vau', want: ['Planet.md'] },
      { q: 'app', want: ['Planet.md'] },
    ];
    for (const c of cases) expect(rankNotes(c.q, PATHS, [], aliases), c.q).toEqual(c.want);
    expect(rankNotes('obsi', PATHS, [])).toEqual([]);
  });

  it('matches the words of a query in any order, after names holding the query as typed', () => {
    const paths = ['Project Alpha.md', 'Alpha project notes.md', 'Alphabet.md', 'Beta/Project plan.md', 'Pax.md'];
    const cases: { q: string; want: string[] }[] = [
      { q: 'alpha proj', want: ['Alpha project notes.md', 'Project Alpha.md'] },
      { q: 'ALPHA  Projéct', want: ['Alpha project notes.md', 'Project Alpha.md'] },
      // every word must be there: one missing word drops the name
      { q: 'alpha plan', want: [] },
      // the query as typed (a prefix here) ranks above its words found apart
      { q: 'project alp', want: ['Project Alpha.md', 'Alpha project notes.md'] },
      { q: 'plan proj', want: ['Beta/Project plan.md'] },
      // the folder is not part of the name
      { q: 'plan beta', want: [] },
    ];
    for (const c of cases) expect(rankNotes(c.q, paths, []), c.q).toEqual(c.want);
  });

  it('offers recent notes first when nothing is typed, and at most a screenful', () => {
    const many = Array.from({ length: 40 }, (_, i) => `n${String(i).padStart(2, '0')}.md`);
    const rows = rankNotes('', many, ['n30.md', 'n05.md']);
    expect(rows.slice(0, 3)).toEqual(['n30.md', 'n05.md', 'n00.md']);
    expect(rows).toHaveLength(SWITCHER_ROWS);
  });
});

describe('recent list', () => {
  it('moves a note to the front without doubling it, and stays bounded', () => {
    expect(withRecent(['a', 'b', 'c'], 'c')).toEqual(['c', 'a', 'b']);
    const long = Array.from({ length: RECENT_MAX }, (_, i) => `p${i}`);
    const next = withRecent(long, 'new');
    expect(next).toHaveLength(RECENT_MAX);
    expect(next[0]).toBe('new');
    expect(next).not.toContain(`p${RECENT_MAX - 1}`);
  });

  it('folds accents and case', () => {
    expect(fold('Ça Crème ÉTÉ')).toBe('ca creme ete');
  });
});
