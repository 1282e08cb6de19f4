// A note's metadata rows ("key : value" lines at the top), read as views over the note's text.

/** One header row and where its line (without the line end) sits in the note's text. */
export type MetaRow = { key: string; value: string; from: number; to: number };

// The form this system writes: blanks before the colon. "Note: read this" and "https://…" are prose,
// and the header is only read in that form, so no sentence of a note is ever taken for a row.
const ROW = /^([A-Za-z0-9_]+)[ \t]+:[ \t]*(.*?)[ \t]*$/;
const FIRST_KEYS = ['created', 'privacy', 'tags'];

/** Orders rows for showing: created, privacy, tags, then the others as they came. */
export function orderRows(rows: MetaRow[]): MetaRow[] {
  const first = FIRST_KEYS.flatMap((k) => rows.filter((r) => r.key === k));
  return [...first, ...rows.filter((r) => !FIRST_KEYS.includes(r.key))];
}

/**
 * The rows at the top of a note and where its body starts: a run of "key : value" lines ended by
 * one blank line (which belongs to the header) or by the end of the text. Anything else — a
 * first line of another form, or rows running straight into text — means the note has no header.
 */
export function readRows(text: string): { rows: MetaRow[]; bodyStart: number } | null {
  const rows: MetaRow[] = [];
  let at = 0;
  while (at < text.length) {
    const nl = text.indexOf('\n', at);
    const next = nl < 0 ? text.length : nl + 1;
    const to = nl < 0 ? text.length : nl > at && text[nl - 1] === '\r' ? nl - 1 : nl;
    const line = text.slice(at, to);
    if (line.trim() === '') return rows.length ? { rows, bodyStart: next } : null;
    const m = ROW.exec(line);
    if (!m) return null;
    rows.push({ key: m[1], value: m[2] ?? '', from: at, to });
    at = next;
  }
  return rows.length ? { rows, bodyStart: text.length } : null;
}

/** A row as this system writes it. */
export function rowLine(key: string, value: string): string {
  return `${key} : ${value}`;
}

/** The privacy the rows say: locked only when the row says exactly so. */
export function privacyOf(rows: MetaRow[]): 'locked' | 'sharable' {
  return rows.find((r) => r.key === 'privacy')?.value === 'locked' ? 'locked' : 'sharable';
}

/** The words of a tags value, each without one leading "#". */
export function tagWords(value: string): string[] {
  return value.split(/\s+/).filter((w) => w !== '').map((w) => (w.startsWith('#') ? w.slice(1) : w));
}

/** A path's file name without a final ".md" (any case). */
export function stemOf(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1);
  return name.toLowerCase().endsWith('.md') ? name.slice(0, -3) : name;
}
