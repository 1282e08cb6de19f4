// Day-view and calendar marks: where the "now" line falls and which days have a dated note.

/** Local "YYYY-MM-DDTHH:MM" of `d`, the form of an item's `when`. */
export function minuteKey(d: Date): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;
}

/**
 * The index of the first item after `now` among items ordered with timed ones first: the "now" line
 * is drawn before it. Items at the current minute count as past; untimed items are never after now,
 * so with none timed ahead the line goes after the last timed item.
 */
export function nowLineIndex(items: readonly { when: string | null }[], now: string): number {
  let i = 0;
  while (i < items.length && items[i].when && (items[i].when as string).slice(0, 16).replace(' ', 'T') <= now) i++;
  return i;
}

/** The dates ("YYYY-MM-DD") that name a note: a file called by its date, anywhere outside System. */
export function datedNoteDays(paths: readonly string[]): Set<string> {
  const out = new Set<string>();
  for (const p of paths) {
    if (p.startsWith('System/')) continue;
    const m = /(?:^|\/)(\d{4}-\d{2}-\d{2})\.md$/i.exec(p);
    if (m) out.add(m[1]);
  }
  return out;
}
