// Which rows of a fixed-pitch list fall inside a scrolled window, and which row element shows each.

/** Rows [first, last) of `count` rows `pitch` px apart that meet the window top…top+height, widened by `overscan`. */
export function rowWindow(count: number, pitch: number, top: number, height: number, overscan: number): { first: number; last: number } {
  if (count <= 0 || pitch <= 0) return { first: 0, last: 0 };
  const first = Math.max(0, Math.floor(top / pitch) - overscan);
  const last = Math.min(count, Math.ceil((top + Math.max(0, height)) / pitch) + overscan);
  return { first: Math.min(first, last), last };
}

/** How many row elements a window of `height` px can ever need: rowWindow never returns more. */
export function slotCount(pitch: number, height: number, overscan: number): number {
  return pitch <= 0 ? 0 : Math.ceil(Math.max(0, height) / pitch) + 1 + 2 * overscan;
}

/**
 * The row shown by each of `slots` row elements (-1: none). Row i always lands in element
 * i % slots, so a scroll by k rows gives new rows to k elements and leaves the others as they
 * are, and a jump refills the elements instead of building new ones.
 */
export function rowSlots(first: number, last: number, slots: number): number[] {
  const out = new Array<number>(slots).fill(-1);
  for (let i = first; i < last && slots > 0; i++) out[i % slots] = i;
  return out;
}
