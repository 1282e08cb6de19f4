// Wiki links read the way the server's link graph reads them, so a link opens the note the graph
// draws it to, and the backlinks list agrees with what a click opens.
import { stemOf } from './metadata';

/** One `[[target]]` or `[[target|display]]` in a line: offsets of the whole link and its raw target. */
export type WikiLink = { from: number; to: number; target: string };

// "[[", optional blanks, the target (no "]", "|" or line feed; shortest run), optional blanks,
// an optional "|display", "]]".
const LINK = /\[\[[^\S\n]*([^\]|\n]+?)[^\S\n]*(?:\|[^\]\n]*)?\]\]/g;

/** The wiki links of one line, left to right; image embeds ("![[…]]") are not links. */
export function wikiLinksIn(line: string): WikiLink[] {
  const out: WikiLink[] = [];
  for (const m of line.matchAll(LINK)) {
    const from = m.index!;
    if (from > 0 && line[from - 1] === '!') continue;
    out.push({ from, to: from + m[0].length, target: m[1] });
  }
  return out;
}

/** The note name a target names: trimmed, its last path segment, without a final ".md" (any case). */
export function linkKey(target: string): string {
  return stemOf(target.trim());
}

/**
 * The vault path a link target opens: among the notes with that name (case-sensitive), the shortest
 * path, the first listed on a tie. Null when no note has that name.
 */
export function resolveLink(target: string, paths: readonly string[]): string | null {
  const key = linkKey(target);
  if (!key) return null;
  let best: string | null = null;
  for (const p of paths) {
    if (stemOf(p) !== key) continue;
    if (best === null || [...p].length < [...best].length) best = p;
  }
  return best;
}

/** Where a note created for a missing link goes: the name at the vault root, as the graph places it. */
export function newNotePathFor(target: string): string | null {
  const key = linkKey(target);
  return key ? `${key}.md` : null;
}
