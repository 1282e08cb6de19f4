// A note's metadata rows ("key : value" lines at the top) and its body.

export type MetaRow = { key: string; value: string };

const ROW = /^([A-Za-z0-9_]+) *: *(.*)$/;
const FIRST_KEYS = ['created', 'privacy', 'tags'];

/** Orders rows: created, privacy, tags, then the others as they came. */
export function orderRows(rows: MetaRow[]): MetaRow[] {
  const first = FIRST_KEYS.flatMap((k) => rows.filter((r) => r.key === k));
  return [...first, ...rows.filter((r) => !FIRST_KEYS.includes(r.key))];
}

/** Splits a note into its ordered rows (privacy always present) and its body. */
export function parseNote(text: string): { rows: MetaRow[]; body: string } {
  const lines = text.split('\n');
  const rows: MetaRow[] = [];
  let i = 0;
  for (; i < lines.length; i++) {
    const line = lines[i];
    if (line.trim() === '') {
      i++; // the one blank line that ends the header
      break;
    }
    const m = ROW.exec(line);
    if (!m) break;
    rows.push({ key: m[1], value: m[2] });
  }
  if (!rows.some((r) => r.key === 'privacy')) rows.push({ key: 'privacy', value: 'sharable' });
  return { rows: orderRows(rows), body: lines.slice(i).join('\n').trimEnd() };
}

/** The note text from rows and body: one "<key> : <value>" per line, a blank line, the body. */
export function buildNote(rows: MetaRow[], body: string): string {
  return `${rows.map((r) => `${r.key} : ${r.value}`).join('\n')}\n\n${body}`;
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
