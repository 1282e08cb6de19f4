// Line-wise merges of a note: the user's edit folded into the text now on disk, and a sync tool's
// conflict copy folded into the note (three-way against a kept version, else a line union).
import { diff3Merge } from 'node-diff3';
import { diffLines, splitLines } from './line_diff';

function startsWith(whole: string[], part: string[]): boolean {
  return part.length <= whole.length && part.every((l, i) => whole[i] === l);
}

function endsWith(whole: string[], part: string[]): boolean {
  const off = whole.length - part.length;
  return off >= 0 && part.every((l, i) => whole[off + i] === l);
}

/** The lines of a text, without the empty one after a final line break. */
function linesOf(text: string): string[] {
  if (text === '') return [];
  return (text.endsWith('\n') ? text.slice(0, -1) : text).split('\n');
}

/**
 * Resolves one overlapping change. The usual case is text added right next to lines the user is
 * editing (an append while the user types at the end): one side kept the original lines and only
 * added around them, so the other side's version of those lines plus the addition is exact.
 */
function resolve(a: string[], o: string[], b: string[]): { lines: string[]; conflict: boolean } {
  if (o.length > 0) {
    if (startsWith(b, o)) return { lines: [...a, ...b.slice(o.length)], conflict: false };
    if (startsWith(a, o)) return { lines: [...b, ...a.slice(o.length)], conflict: false };
    if (endsWith(b, o)) return { lines: [...b.slice(0, b.length - o.length), ...a], conflict: false };
    if (endsWith(a, o)) return { lines: [...a.slice(0, a.length - o.length), ...b], conflict: false };
  }
  return { lines: [...a, ...b], conflict: true };
}

/**
 * Merges `mine` (the user's text) and `theirs` (the text on disk), both derived from `base`.
 * Where both sides changed the same lines, both are kept, the user's first: a note must never
 * silently lose either side, and conflict markers would be written into the user's note.
 */
export function mergeNote(base: string, mine: string, theirs: string): { text: string; conflict: boolean } {
  if (mine === theirs || base === theirs) return { text: mine, conflict: false };
  if (base === mine) return { text: theirs, conflict: false };
  let conflict = false;
  const text = mergeRegions(base, mine, theirs, (got) => {
    conflict = true;
    return got.lines;
  });
  return { text, conflict };
}

/**
 * The diff3 merge of the three texts; `unsettled` gives the lines for an overlapping change that
 * `resolve` could not settle (it is handed `resolve`'s answer).
 */
function mergeRegions(
  base: string,
  mine: string,
  theirs: string,
  unsettled: (got: { lines: string[] }, a: string[], b: string[]) => string[],
): string {
  const regions = diff3Merge(linesOf(mine), linesOf(base), linesOf(theirs), { excludeFalseConflicts: true });
  const out: string[] = [];
  for (const r of regions) {
    if (r.ok) out.push(...r.ok);
    else if (r.conflict) {
      const got = resolve(r.conflict.a, r.conflict.o, r.conflict.b);
      out.push(...(got.conflict ? unsettled(got, r.conflict.a, r.conflict.b) : got.lines));
    }
  }
  // The final line break is merged on its own, so it never makes the last line look changed.
  const endsBase = base.endsWith('\n');
  const endsMine = mine.endsWith('\n');
  const trailing = endsMine !== endsBase ? endsMine : theirs.endsWith('\n');
  return out.join('\n') + (trailing && out.length ? '\n' : '');
}

/** The labels of the conflict markers a copy merge writes. */
export const MINE_LABEL = 'this note';
export const OTHER_LABEL = 'other device';

/**
 * Three-way merge of the note (`mine`) and a conflict copy (`theirs`) against their common version.
 * An overlapping change neither side merely added around is written between conflict markers,
 * so the user sees and settles it; `conflicts` counts those blocks.
 */
export function mergeWithMarkers(base: string, mine: string, theirs: string): { text: string; conflicts: number } {
  let conflicts = 0;
  const text = mergeRegions(base, mine, theirs, (_got, a, b) => {
    conflicts++;
    return [`<<<<<<< ${MINE_LABEL}`, ...a, '=======', ...b, `>>>>>>> ${OTHER_LABEL}`];
  });
  return { text, conflicts };
}

/** Every line of both texts in order, the lines they share once, the note's lines first where they differ. */
export function unionLines(mine: string, theirs: string): string {
  const lines = diffLines(splitLines(mine), splitLines(theirs)).map((l) => l.text);
  const trailing = mine.endsWith('\n') || (mine === '' && theirs.endsWith('\n'));
  return lines.join('\n') + (trailing && lines.length ? '\n' : '');
}

/** How many lines differ between two texts. */
function distance(a: string, b: string): number {
  return diffLines(splitLines(a), splitLines(b)).filter((l) => l.kind !== 'same').length;
}

/**
 * The kept version (newest first in `candidates`) to merge the note and a copy against: the one
 * both sides are fewest line changes away from, the older of equals (a version on the way from
 * the common one to either side is as close, but merging against it would undo that side's
 * changes). Versions equal to either side are no common ancestor worth trusting; null when none is left.
 */
export function pickBase(mine: string, theirs: string, candidates: readonly string[]): string | null {
  let best: string | null = null;
  let bestScore = Infinity;
  for (const c of candidates) {
    if (c === mine || c === theirs) continue;
    const score = distance(c, mine) + distance(c, theirs);
    if (score <= bestScore) {
      best = c;
      bestScore = score;
    }
  }
  return best;
}

/** Merges a conflict copy into the note: three-way against the best kept version, else a line union. */
export function mergeCopy(mine: string, theirs: string, candidates: readonly string[]): { text: string; conflicts: number; base: boolean } {
  if (mine === theirs) return { text: mine, conflicts: 0, base: false };
  const base = pickBase(mine, theirs, candidates);
  if (base === null) return { text: unionLines(mine, theirs), conflicts: 0, base: false };
  return { ...mergeWithMarkers(base, mine, theirs), base: true };
}
