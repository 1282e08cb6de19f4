// A note as the note view edits it: a header (the "key : value" rows, or a front-matter block kept
// byte-exact) and the body under it.
import { frontMatterPrivacy, frontMatterTags, splitFrontMatter } from './front_matter';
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
    },
    body: fm.body.slice(gap.length).replace(/\r\n/g, '\n'),
  };
}

/** The note text from a header and a body; a front-matter head is put back unchanged. */
export function joinNote(header: NoteHeader, body: string): string {
  if (header.kind === 'rows') return buildNote(header.rows, body);
  return header.head + (header.crlf ? body.replace(/\r?\n/g, '\r\n') : body);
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
