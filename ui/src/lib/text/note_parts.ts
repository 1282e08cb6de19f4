// A note as the note view shows it: a header (the "key : value" rows, a front-matter block, or
// none) and the body under it. Both are views over ranges of the note's text; an edit changes only
// the characters the user changed, so line ends, a missing final newline and lines no reader
// knows stay exactly as they were.
import { frontMatterPrivacy, frontMatterTags, scalarLines, splitFrontMatter, withFrontMatterKey, yamlScalar } from './front_matter';
import { privacyOf, readRows, rowLine, type MetaRow } from './metadata';

export type NoteHeader =
  | { kind: 'none' }
  | { kind: 'rows'; rows: MetaRow[] }
  | {
      kind: 'front';
      /** The lines between the fences, for showing. */
      inner: string;
      privacy: 'locked' | 'sharable';
      tags: string[];
      /** The one-line values the user may edit, by their line in `inner`. */
      fields: { line: number; key: string; value: string }[];
    };

/** The header, where the body starts in the text, and the body as the editor holds it (LF line ends). */
export type NoteParts = { header: NoteHeader; bodyStart: number; body: string };

/** The text with every line end as a line feed: what the editor holds for it. */
export function editorText(text: string): string {
  return text.replace(/\r\n?/g, '\n');
}

/** Reads a note's header and finds its body. */
export function splitNote(text: string): NoteParts {
  const fm = splitFrontMatter(text);
  if (fm) {
    const gap = /^(?:[ \t]*\r?\n)*/.exec(fm.body)![0];
    const bodyStart = fm.block.length + gap.length;
    return {
      header: {
        kind: 'front',
        inner: fm.inner,
        privacy: frontMatterPrivacy(fm) ?? 'sharable',
        tags: frontMatterTags(fm),
        fields: scalarLines(fm),
      },
      bodyStart,
      body: editorText(text.slice(bodyStart)),
    };
  }
  const r = readRows(text);
  if (r) return { header: { kind: 'rows', rows: r.rows }, bodyStart: r.bodyStart, body: editorText(text.slice(r.bodyStart)) };
  return { header: { kind: 'none' }, bodyStart: 0, body: editorText(text) };
}

/** The line end new lines get: the one the note already uses (its first), else a line feed. */
export function lineEndOf(text: string): '\n' | '\r\n' {
  const nl = text.indexOf('\n');
  return nl > 0 && text[nl - 1] === '\r' ? '\r\n' : '\n';
}

/** Offset in `text` of position `pos` of the editor's view of `text.slice(from)`. */
function textOffset(text: string, from: number, pos: number): number {
  // A CR LF pair is one position in the editor's view and two characters here.
  let at = from;
  let left = pos;
  for (;;) {
    const cr = text.indexOf('\r\n', at);
    if (cr < 0 || cr - at >= left) return at + left;
    left -= cr - at + 1;
    at = cr + 2;
  }
}

// Common prefix and suffix lengths found by halving, each step one native comparison: a keystroke
// in a long note costs a few comparisons, not a loop over every character.
function commonPrefix(a: string, b: string): number {
  let lo = 0;
  let hi = Math.min(a.length, b.length);
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (a.slice(lo, mid) === b.slice(lo, mid)) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

function commonSuffix(a: string, b: string, max: number): number {
  let lo = 0;
  let hi = max;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (a.slice(a.length - mid, a.length - lo) === b.slice(b.length - mid, b.length - lo)) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/**
 * The note with its body (from `bodyStart` on) changed to the editor's `body`: only the range the
 * edit touched is replaced, and the lines it adds take the note's own line end. `before` is the
 * editor's text before the edit, when the caller has it at hand.
 */
export function withBody(text: string, bodyStart: number, body: string, before = editorText(text.slice(bodyStart))): string {
  if (before === body) return text;
  const start = commonPrefix(before, body);
  const end = commonSuffix(before, body, Math.min(before.length, body.length) - start);
  const from = textOffset(text, bodyStart, start);
  const to = textOffset(text, from, before.length - end - start);
  const inserted = body.slice(start, body.length - end).replace(/\n/g, lineEndOf(text));
  return text.slice(0, from) + inserted + text.slice(to);
}

/**
 * What goes between a header that runs to the very end of the note and the first text typed under
 * it, so the text does not join the header's last line: a line end after front matter, a blank
 * line after rows. Nothing when the note already has room for a body.
 */
export function bodyGap(text: string, header: NoteHeader, bodyStart: number): string {
  if (header.kind === 'none' || bodyStart < text.length) return '';
  const eol = lineEndOf(text);
  if (header.kind === 'front') return text.endsWith('\n') ? '' : eol;
  const after = text.slice(header.rows[header.rows.length - 1].to);
  return after === '' ? eol + eol : /^\r?\n$/.test(after) ? eol : '';
}

/**
 * The note with header key `key` set to `value`: that row's line, or that line of the front matter,
 * is written; every other byte stays. A note without a header, or rows without that key, is
 * returned as it was: the view offers only the rows a note has.
 */
export function withHeaderKey(text: string, key: string, value: string): string {
  const { header } = splitNote(text);
  if (header.kind === 'front') return withFrontMatterKey(text, key, yamlScalar(value)) ?? text;
  if (header.kind === 'none') return text;
  const row = header.rows.find((r) => r.key === key);
  return row ? text.slice(0, row.from) + rowLine(key, value) + text.slice(row.to) : text;
}

/** The privacy a header says; no header means sharable. */
export function headerPrivacy(header: NoteHeader): 'locked' | 'sharable' {
  if (header.kind === 'rows') return privacyOf(header.rows);
  return header.kind === 'front' ? header.privacy : 'sharable';
}
