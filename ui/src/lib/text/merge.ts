// Line-wise three-way merge of a note: the user's edit folded into the text now on disk.
import { diff3Merge } from 'node-diff3';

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
  const regions = diff3Merge(linesOf(mine), linesOf(base), linesOf(theirs), { excludeFalseConflicts: true });
  const out: string[] = [];
  let conflict = false;
  for (const r of regions) {
    if (r.ok) out.push(...r.ok);
    else if (r.conflict) {
      const got = resolve(r.conflict.a, r.conflict.o, r.conflict.b);
      conflict ||= got.conflict;
      out.push(...got.lines);
    }
  }
  // The final line break is merged on its own, so it never makes the last line look changed.
  const endsBase = base.endsWith('\n');
  const endsMine = mine.endsWith('\n');
  const trailing = endsMine !== endsBase ? endsMine : theirs.endsWith('\n');
  return { text: out.join('\n') + (trailing && out.length ? '\n' : ''), conflict };
}
