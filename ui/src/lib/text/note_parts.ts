// A note as the note view edits it: a header (the "key : value" rows, or a front-matter block kept
// byte-exact) and the body under it.
import { frontMatterPrivacy, frontMatterTags, scalarLines, splitFrontMatter, withFrontMatterKey, yamlScalar } from './front_matter';
import { buildNote, parseNote, privacyOf, type MetaRow } from './metadata';

export type NoteHeader =
  | { kind: 'rows'; rows: MetaRow[] }
  | {
      kind: 'front';
      /** The block and the blank lines after it, exactly as in the note; never rewritten here. */
      head: string;
      /** The lines between the fences, for showing. */
      inner: string;
      /** The note's lines end in CR LF: the body is written back that way. */
      crlf: boolean;
      privacy: 'locked' | 'sharable';
      tags: string[];
      /** The one-line values the user may edit, by their line in `inner`. */
      fields: { line: number; key: string; value: string }[];
    };

export type NoteParts = { header: NoteHeader; body: string };

/** Splits a note into header and body; a front-matter body comes with LF line ends, as the editor holds it. */
export function splitNote(text: string): NoteParts {
  const fm = splitFrontMatter(text);
  if (!fm) {
    const p = parseNote(text);
    return { header: { kind: 'rows', rows: p.rows }, body: p.body };
  }
  const gap = /^(?:[ \t]*\r?\n)*/.exec(fm.body)![0];
  return {
    header: {
      kind: 'front',
      head: fm.block + gap,
      inner: fm.inner,
      crlf: fm.eol === '\r\n',
      privacy: frontMatterPrivacy(fm) ?? 'sharable',
      tags: frontMatterTags(fm),
      fields: scalarLines(fm),
    },
    body: fm.body.slice(gap.length).replace(/\r\n/g, '\n'),
  };
}

/** The note text from a header and a body; a front-matter head is put back unchanged. */
export function joinNote(header: NoteHeader, body: string): string {
  if (header.kind === 'rows') return buildNote(header.rows, body);
  return header.head + (header.crlf ? body.replace(/\r?\n/g, '\r\n') : body);
}

/** The note with header key `key` set to `value`: its row, or its line of the front matter (nothing else changes). */
export function withHeaderKey(parts: NoteParts, key: string, value: string): string {
  const { header, body } = parts;
  if (header.kind === 'rows') return buildNote(header.rows.map((r) => (r.key === key ? { key, value } : r)), body);
  const text = joinNote(header, body);
  return withFrontMatterKey(text, key, yamlScalar(value)) ?? text;
}

/** The note in the form the view writes it, so that only real differences count as changes. */
export function normalizeNote(text: string): string {
  const p = splitNote(text);
  return joinNote(p.header, p.body);
}

/** The privacy a header says. */
export function headerPrivacy(header: NoteHeader): 'locked' | 'sharable' {
  return header.kind === 'rows' ? privacyOf(header.rows) : header.privacy;
}
