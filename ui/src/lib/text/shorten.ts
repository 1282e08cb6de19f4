// Shortening names to fit a narrow bar: the middle goes, so a name's start and its end (a date, a
// number, an extension) both stay readable.

const ELLIPSIS = '…';
/** No part is cut below this many characters: shorter than that it stops being recognisable. */
export const MIN_PART = 6;

/** `text` at most `max` characters long, its middle replaced by "…" when it is longer. */
export function shortenMiddle(text: string, max: number): string {
  const chars = Array.from(text);
  if (chars.length <= max) return text;
  if (max <= 1) return ELLIPSIS;
  const keep = max - 1;
  const head = Math.ceil(keep / 2);
  const tail = keep - head;
  return chars.slice(0, head).join('') + ELLIPSIS + (tail > 0 ? chars.slice(chars.length - tail).join('') : '');
}

/**
 * The parts shortened so that together, with `sepCost` characters between neighbours, they take at
 * most `budget` characters: the longest parts are cut first, all to the same length, and none below
 * MIN_PART (when even that does not fit, every long part stops at MIN_PART).
 */
export function fitParts(parts: readonly string[], budget: number, sepCost = 3): string[] {
  const lengths = parts.map((p) => Array.from(p).length);
  const room = budget - sepCost * Math.max(0, parts.length - 1);
  const total = (cap: number) => lengths.reduce((sum, n) => sum + Math.min(n, cap), 0);
  const longest = Math.max(0, ...lengths);
  if (total(longest) <= room) return [...parts];
  // The largest cap that fits; total() grows with the cap, so a binary search finds it.
  let lo = MIN_PART;
  let hi = longest;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (total(mid) <= room) lo = mid;
    else hi = mid - 1;
  }
  return parts.map((p) => shortenMiddle(p, lo));
}

/** The last segment of a folder path ("/home/me/My Notes/" → "My Notes"). */
export function folderName(path: string): string {
  const segs = path.split(/[\\/]/).filter((s) => s !== '');
  return segs[segs.length - 1] ?? '';
}
