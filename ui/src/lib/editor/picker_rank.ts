// Ranking of wikilink suggestions for the text typed after "[": note names, and the aliases notes
// list in their front matter.
import { stemOf } from '../text/metadata';
import type { AliasMap } from '../text/wikilinks';

/** A suggestion: the note, its name, and the alias the typed text matched (shown, and written as the display text). */
export type Suggestion = { path: string; stem: string; alias?: string };

export const PICKER_ROWS = 6;

// One row per note, then one per alias, with the lower-cased text matched, worked out once per
// list rather than per key. An alias row matches on the alias alone.
type Prepared = {
  paths: string[];
  stems: string[];
  aliases: (string | undefined)[];
  owner: number[]; // an alias row's note row
  lstems: string[];
  lpaths: string[];
};
const prepared = new WeakMap<readonly string[], { aliases: AliasMap; p: Prepared }>();
const NO_ALIASES: AliasMap = {};

function prepare(paths: readonly string[], aliases: AliasMap): Prepared {
  const held = prepared.get(paths);
  if (held && held.aliases === aliases) return held.p;
  const stems = paths.map(stemOf);
  const p: Prepared = {
    paths: [...paths],
    stems,
    aliases: paths.map(() => undefined),
    owner: paths.map((_, i) => i),
    lstems: stems.map((x) => x.toLowerCase()),
    lpaths: paths.map((x) => x.toLowerCase()),
  };
  paths.forEach((path, i) => {
    for (const a of aliases[path] ?? []) {
      p.paths.push(path);
      p.stems.push(stems[i]);
      p.aliases.push(a);
      p.owner.push(i);
      p.lstems.push(a.toLowerCase());
      p.lpaths.push('');
    }
  });
  prepared.set(paths, { aliases, p });
  return p;
}

/** Works out a list's ranking data ahead of the first query. */
export function prepareSuggestions(paths: readonly string[], aliases: AliasMap = NO_ALIASES): void {
  prepare(paths, aliases);
}

type Ranked = { rank: number; at: number; lstem: string; index: number };

// The paths the last query matched. A longer query that starts with it can only match among
// them (its match contains the shorter one), so typing on narrows the scan instead of repeating it.
type LastScan = { rows: Prepared; active: string | null; q: string; matched: Uint32Array };
let last: LastScan | null = null;

/** Score order: rank, then position of the match, then the lower-cased stem as plain text. */
function before(rank: number, at: number, lstem: string, b: Ranked): boolean {
  if (rank !== b.rank) return rank < b.rank;
  if (at !== b.at) return at < b.at;
  return lstem < b.lstem;
}

/**
 * Best notes for `query`: stems that start with it first, then earlier matches, then by stem.
 * System notes and the open note are never offered. Only the best `PICKER_ROWS` are kept while
 * scanning (ties keep list order), so a key costs one pass over the list and no sort, and a key
 * that lengthens the query passes only over the notes the previous one matched.
 */
export function rankSuggestions(
  notePaths: readonly string[],
  query: string,
  activePath: string | null,
  aliases: AliasMap = NO_ALIASES,
): Suggestion[] {
  const q = query.toLowerCase().trim();
  const rows = prepare(notePaths, aliases);
  const { paths, lstems, lpaths } = rows;
  const narrowed = last && last.rows === rows && last.active === activePath && last.q !== '' && q.startsWith(last.q);
  const candidates = narrowed ? last!.matched : null;
  const count = candidates ? candidates.length : paths.length;
  const matched = new Uint32Array(q === '' ? 0 : count);
  let nMatched = 0;
  const best: Ranked[] = [];
  for (let c = 0; c < count; c++) {
    const i = candidates ? candidates[c] : c;
    const path = paths[i];
    if (path.startsWith('System/') || path === activePath) continue;
    const lstem = lstems[i];
    let rank: number, at: number;
    const alias = rows.aliases[i] !== undefined;
    if (q === '') {
      if (alias) continue; // an empty query lists each note once
      rank = 2;
      at = 0;
    } else {
      const inStem = lstem.indexOf(q);
      if (inStem >= 0) {
        rank = inStem === 0 ? 0 : 1;
        at = inStem;
      } else {
        const inPath = lpaths[i] ? lpaths[i].indexOf(q) : -1;
        if (inPath < 0) continue;
        rank = 1;
        at = inPath;
      }
    }
    if (q !== '') matched[nMatched++] = i; // an empty query matches all: nothing to narrow to
    // A note is offered once: by an alias only when its own name and path do not match.
    if (alias && (lstems[rows.owner[i]].includes(q) || lpaths[rows.owner[i]].includes(q))) continue;
    if (best.length === PICKER_ROWS && !before(rank, at, lstem, best[PICKER_ROWS - 1])) continue;
    // Insert after every kept row that is not worse, so equal scores keep the list's order.
    let k = best.length;
    while (k > 0 && before(rank, at, lstem, best[k - 1])) k--;
    best.splice(k, 0, { rank, at, lstem, index: i });
    if (best.length > PICKER_ROWS) best.pop();
  }
  last = { rows, active: activePath, q, matched: matched.subarray(0, nMatched) };
  return best.map(({ index }) => {
    const alias = rows.aliases[index];
    return alias === undefined ? { path: paths[index], stem: rows.stems[index] } : { path: paths[index], stem: rows.stems[index], alias };
  });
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
