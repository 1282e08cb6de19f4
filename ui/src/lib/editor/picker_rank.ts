// Ranking of wikilink suggestions for the text typed after "[".
import { stemOf } from '../text/metadata';

export type Suggestion = { path: string; stem: string };

export const PICKER_ROWS = 6;

type Score = [number, number, string];

function compare(a: Score, b: Score): number {
  if (a[0] !== b[0]) return a[0] - b[0];
  if (a[1] !== b[1]) return a[1] - b[1];
  return a[2] < b[2] ? -1 : a[2] > b[2] ? 1 : 0;
}

/**
 * Best notes for `query`: stems that start with it first, then earlier matches, then by stem.
 * System notes and the open note are never offered.
 */
export function rankSuggestions(paths: readonly string[], query: string, activePath: string | null): Suggestion[] {
  const q = query.toLowerCase().trim();
  const scored: { s: Score; path: string; stem: string }[] = [];
  for (const path of paths) {
    if (path.startsWith('System/') || path === activePath) continue;
    const stem = stemOf(path);
    const lstem = stem.toLowerCase();
    if (q === '') {
      scored.push({ s: [2, 0, lstem], path, stem });
      continue;
    }
    const inStem = lstem.indexOf(q);
    if (inStem >= 0) {
      scored.push({ s: [inStem === 0 ? 0 : 1, inStem, lstem], path, stem });
      continue;
    }
    const inPath = path.toLowerCase().indexOf(q);
    if (inPath >= 0) scored.push({ s: [1, inPath, lstem], path, stem });
  }
  scored.sort((a, b) => compare(a.s, b.s));
  return scored.slice(0, PICKER_ROWS).map(({ path, stem }) => ({ path, stem }));
}

/** The picker's query and anchor from the text before the cursor, or null when it should close. */
export function pickerQuery(lineText: string, lineFrom: number): { query: string; anchor: number } | null {
  const i = lineText.lastIndexOf('[');
  if (i < 0) return null;
  const query = lineText.slice(i + 1);
  if (query.includes(']')) return null;
  const anchor = i > 0 && lineText[i - 1] === '[' ? i - 1 : i;
  return { query, anchor: lineFrom + anchor };
}
