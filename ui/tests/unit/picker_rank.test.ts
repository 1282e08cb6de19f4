import { describe, expect, it } from 'vitest';
import { PICKER_ROWS, rankSuggestions } from '../../src/lib/editor/picker_rank';

// The ranking rule written the slow, obvious way: score every path, sort them all, keep six.
function fullSort(paths: string[], query: string, active: string | null): string[] {
  const q = query.toLowerCase().trim();
  const rows: { s: [number, number, string]; path: string; i: number }[] = [];
  paths.forEach((path, i) => {
    if (path.startsWith('System/') || path === active) return;
    const name = path.slice(path.lastIndexOf('/') + 1);
    const lstem = (name.toLowerCase().endsWith('.md') ? name.slice(0, -3) : name).toLowerCase();
    if (!q) return void rows.push({ s: [2, 0, lstem], path, i });
    const a = lstem.indexOf(q);
    if (a >= 0) return void rows.push({ s: [a === 0 ? 0 : 1, a, lstem], path, i });
    const b = path.toLowerCase().indexOf(q);
    if (b >= 0) rows.push({ s: [1, b, lstem], path, i });
  });
  rows.sort((x, y) => x.s[0] - y.s[0] || x.s[1] - y.s[1] || (x.s[2] < y.s[2] ? -1 : x.s[2] > y.s[2] ? 1 : 0) || x.i - y.i);
  return rows.slice(0, PICKER_ROWS).map((r) => r.path);
}

// A deterministic pseudo-random vault: few distinct words, so scores tie often (same stem in
// several folders, same match position), which is where a bounded ranking goes wrong first.
function vault(n: number, seed: number): string[] {
  let x = seed;
  const next = () => ((x = (x * 1103515245 + 12345) % 2147483648) / 2147483648);
  const words = ['plan', 'Plan', 'planet', 'note', 'airplane', 'log', 'Alpha', 'beta', 'x'];
  const folders = ['', 'Projects/', 'Projects/Plan/', 'System/Activity/', 'Archive/2025/', 'Planning/'];
  const out: string[] = [];
  for (let i = 0; i < n; i++) {
    const w = words[Math.floor(next() * words.length)];
    const tail = next() < 0.5 ? '' : ` ${Math.floor(next() * 20)}`;
    const ext = next() < 0.05 ? '.MD' : '.md';
    out.push(folders[Math.floor(next() * folders.length)] + w + tail + ext);
  }
  return out;
}

describe('bounded wikilink ranking', () => {
  it('keeps exactly the six rows a full sort would keep, in the same order', () => {
    const queries = ['', 'p', 'plan', ' PLAN ', 'an', 'plan/', 'projects', 'net 1', 'zzz', '2', 'md'];
    for (const seed of [1, 7, 42]) {
      const paths = vault(3000, seed);
      const active = paths[5];
      for (const q of queries) {
        const got = rankSuggestions(paths, q, active).map((s) => s.path);
        expect(got, `seed ${seed}, query "${q}"`).toEqual(fullSort(paths, q, active));
      }
    }
  });

  it('stays exact while a query is typed on, taken back and typed again, and when the open note changes', () => {
    const paths = vault(3000, 9);
    // Each step may narrow the previous step's scan; each answer must still be the full sort's.
    const steps: [string, string | null][] = [
      ['p', null], ['pl', null], ['pla', null], ['plan', null], ['plan ', null], ['plan 1', null],
      ['plan', null], ['plan 1', paths[0]], ['plane', paths[0]], ['an', paths[0]], ['ane', null],
      ['', null], ['x', null], ['x.', null], ['projects/p', null], ['projects/pl', paths[1]],
    ];
    for (const [q, active] of steps) {
      expect(rankSuggestions(paths, q, active).map((s) => s.path), `query "${q}", open ${active}`).toEqual(
        fullSort(paths, q, active),
      );
    }
  });

  it('answers from a list that changed since the last key, not from the old one', () => {
    const first = ['a/plan.md', 'b/plan.md'];
    expect(rankSuggestions(first, 'plan', null).map((s) => s.path)).toEqual(['a/plan.md', 'b/plan.md']);
    const second = ['c/plan.md', ...first];
    expect(rankSuggestions(second, 'plan', null).map((s) => s.path)).toEqual(['c/plan.md', 'a/plan.md', 'b/plan.md']);
  });
});
