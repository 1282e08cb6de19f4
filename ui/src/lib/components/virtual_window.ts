// Which rows of a fixed-pitch list fall inside a scrolled window.

/** Rows [first, last) of `count` rows `pitch` px apart that meet the window top…top+height, widened by `overscan`. */
export function rowWindow(count: number, pitch: number, top: number, height: number, overscan: number): { first: number; last: number } {
  if (count <= 0 || pitch <= 0) return { first: 0, last: 0 };
  const first = Math.max(0, Math.floor(top / pitch) - overscan);
  const last = Math.min(count, Math.ceil((top + Math.max(0, height)) / pitch) + overscan);
  return { first: Math.min(first, last), last };
}
