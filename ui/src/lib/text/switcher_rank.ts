// Ranking of the quick switcher: note names matched fuzzily and without regard to accents or case,
// better matches first, and among equals the notes opened most recently.
import { stemOf } from './metadata';

export const RECENT_KEY = 'ossel-recent-notes';
export const RECENT_MAX = 50;
export const SWITCHER_ROWS = 20;

/** Lower case without accents: "Café" and "cafe" read the same. */
export function fold(s: string): string {
  return s.normalize('NFD').replace(/\p{M}+/gu, '').toLowerCase();
}

/**
 * How well `query` (folded) matches `name` (folded): 0 a prefix, 1 a contiguous run, 2 every word of
 * the query somewhere in the name in any order ("alpha proj" finds "Project Alpha"), 3 the letters in
 * order with gaps; then the spread of the match. Null when none of these holds.
 */
export function matchScore(query: string, name: string): [number, number] | null {
  if (query === '') return [0, 0];
  if (name.startsWith(query)) return [0, 0];
  const at = name.indexOf(query);
  if (at >= 0) return [1, at];
  const words = query.split(/\s+/).filter((w) => w !== '');
  if (words.length > 1) {
    const places = words.map((w) => name.indexOf(w));
    if (places.every((p) => p >= 0)) return [2, places.reduce((a, b) => a + b, 0)];
  }
  let first = -1;
  let pos = 0;
  for (const ch of query) {
    const found = name.indexOf(ch, pos);
    if (found < 0) return null;
    if (first < 0) first = found;
    pos = found + ch.length;
  }
  return [3, pos - first];
}

/** The better of two scores. */
function better(a: [number, number] | null, b: [number, number] | null): [number, number] | null {
  if (!a || !b) return a ?? b;
  return b[0] < a[0] || (b[0] === a[0] && b[1] < a[1]) ? b : a;
}

/**
 * The paths to offer for `query`: notes outside System, matched by name or by an alias their front
 * matter lists, best matches first, recent before others.
 */
export function rankNotes(
  query: string,
  paths: readonly string[],
  recent: readonly string[],
  aliases: Readonly<Record<string, readonly string[]>> = {},
): string[] {
  const q = fold(query.trim());
  const recency = new Map(recent.map((p, i) => [p, i] as const));
  const scored: { path: string; key: (number | string)[] }[] = [];
  for (const path of paths) {
    if (path.startsWith('System/')) continue;
    const name = fold(stemOf(path));
    let m = matchScore(q, name);
    for (const a of aliases[path] ?? []) m = better(m, matchScore(q, fold(a)));
    if (!m) continue;
    scored.push({ path, key: [m[0], recency.get(path) ?? Infinity, m[1], name, path] });
  }
  scored.sort((a, b) => {
    for (let i = 0; i < a.key.length; i++) {
      const x = a.key[i];
      const y = b.key[i];
      if (x === y) continue;
      return typeof x === 'number' ? x - (y as number) : (x as string) < (y as string) ? -1 : 1;
    }
    return 0;
  });
  return scored.slice(0, SWITCHER_ROWS).map((s) => s.path);
}

/** The recent list with `path` moved to the front, at most RECENT_MAX long. */
export function withRecent(recent: readonly string[], path: string): string[] {
  return [path, ...recent.filter((p) => p !== path)].slice(0, RECENT_MAX);
}
