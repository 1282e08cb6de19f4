import { describe, expect, it } from 'vitest';
import { bodyGap, headerPrivacy, splitNote, withBody, withHeaderKey } from '../../src/lib/text/note_parts';

describe('which top lines are a header', () => {
  // Prose that looks like "Key: value" must never be read as rows: a row is only the form this
  // system writes ("key : value"), in a block ended by a blank line or by the end of the note.
  const cases = [
    { name: 'URL first line, then Key: value prose', text: 'https://example.com/article\nNote: read this twice\n', kind: 'none', bodyStart: 0 },
    { name: 'Key: value prose with a blank line after', text: 'Note: read this twice\n\nmore\n', kind: 'none', bodyStart: 0 },
    { name: 'rows running into text', text: 'created : 05/24/2026 4:16pm\nfirst line\n', kind: 'none', bodyStart: 0 },
    { name: 'a key with a space', text: 'due date : soon\n\nx', kind: 'none', bodyStart: 0 },
    { name: 'leading blank lines', text: '\n\ncreated : x\n\nbody', kind: 'none', bodyStart: 0 },
    { name: 'rows and a blank line', text: 'created : x\ntags : \n\nbody\n', kind: 'rows', bodyStart: 21 },
    { name: 'rows with CRLF', text: 'privacy : locked\r\n\r\nbody\r\n', kind: 'rows', bodyStart: 20 },
    { name: 'only rows, no final newline', text: 'privacy : locked', kind: 'rows', bodyStart: 16 },
    { name: 'front matter and the blank lines after it', text: '---\ntags: [a]\n---\n\n\nbody', kind: 'front', bodyStart: 20 },
    { name: 'a rule further down', text: 'intro\n---\nkey: v\n---\n', kind: 'none', bodyStart: 0 },
    { name: 'empty note', text: '', kind: 'none', bodyStart: 0 },
  ] as const;

  for (const c of cases) {
    it(c.name, () => {
      const p = splitNote(c.text);
      expect(p.header.kind).toBe(c.kind);
      expect(p.bodyStart).toBe(c.bodyStart);
      expect(p.body).toBe(c.text.slice(c.bodyStart).replace(/\r\n/g, '\n'));
    });
  }

  it('reads rows with their values and privacy', () => {
    const p = splitNote('tags : #a #b\ncreated : x\nprivacy : locked\n\nbody');
    expect(p.header.kind === 'rows' && p.header.rows.map((r) => [r.key, r.value])).toEqual([['tags', '#a #b'], ['created', 'x'], ['privacy', 'locked']]);
    expect(headerPrivacy(p.header)).toBe('locked');
    expect(headerPrivacy(splitNote('Privacy: locked\nx').header)).toBe('sharable');
  });
});

describe('an edit of the body changes only what was typed', () => {
  // `edit` turns the body as the editor holds it into the body after the user's change.
  const cases = [
    { name: 'LF, final newline', text: 'line one\nline two\n', edit: (b: string) => b + 'added', want: 'line one\nline two\nadded' },
    { name: 'CRLF stays CRLF, new lines too', text: 'one\r\ntwo\r\n', edit: (b: string) => b.replace('one\n', 'one\nnew\n'), want: 'one\r\nnew\r\ntwo\r\n' },
    { name: 'CRLF, no final newline', text: 'one\r\ntwo', edit: (b: string) => b + ' typed', want: 'one\r\ntwo typed' },
    { name: 'leading blank lines kept', text: '\n\n# Title\n', edit: (b: string) => b.replace('Title', 'Title!'), want: '\n\n# Title!\n' },
    { name: 'rows kept byte for byte', text: 'tags : #a\r\nprivacy\t:locked \r\n\r\nbody\r\n', edit: (b: string) => 'x' + b, want: 'tags : #a\r\nprivacy\t:locked \r\n\r\nxbody\r\n' },
    { name: 'front matter kept, CRLF body', text: '---\r\na: 1\r\n---\r\nbody\r\n', edit: (b: string) => b + 'more\n', want: '---\r\na: 1\r\n---\r\nbody\r\nmore\r\n' },
    { name: 'mixed line ends: untouched ones stay', text: 'a\r\nb\nc\r\n', edit: (b: string) => b.replace('c', 'C'), want: 'a\r\nb\nC\r\n' },
    { name: 'deleting a CRLF line end', text: 'a\r\nb\r\n', edit: () => 'ab\n', want: 'ab\r\n' },
    { name: 'empty note, pasted front matter', text: '', edit: () => '---\ntags: [x]\n---\nbody', want: '---\ntags: [x]\n---\nbody' },
  ];

  for (const c of cases) {
    it(c.name, () => {
      const p = splitNote(c.text);
      expect(withBody(c.text, p.bodyStart, c.edit(p.body))).toBe(c.want);
      expect(withBody(c.text, p.bodyStart, p.body)).toBe(c.text);
    });
  }
});

describe('the first text under a header that ends the note', () => {
  const cases = [
    { name: 'rows without a final newline', text: 'tags : #a', gap: '\n\n' },
    { name: 'rows with a final newline, CRLF', text: 'tags : #a\r\nmood : ok\r\n', gap: '\r\n' },
    { name: 'rows and their blank line', text: 'tags : #a\n\n', gap: '' },
    { name: 'front matter without a final newline', text: '---\na: 1\n---', gap: '\n' },
    { name: 'front matter with its line end', text: '---\na: 1\n---\n', gap: '' },
    { name: 'no header', text: 'x', gap: '' },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const p = splitNote(c.text);
      const gap = bodyGap(c.text, p.header, p.bodyStart);
      expect(gap).toBe(c.gap);
      // What typing "body" makes of the note is read back with the same header and that body.
      const typed = withBody(c.text + gap, (c.text + gap).length, 'body');
      const back = splitNote(typed);
      expect(back.header.kind).toBe(p.header.kind);
      expect(back.body).toBe(p.header.kind === 'none' ? 'xbody' : 'body');
    });
  }
});

describe('writing a header key', () => {
  it('changes that row or block line only', () => {
    const cases = [
      { name: 'row', text: 'created  :x \ntags : #a\n\nbody', key: 'tags', value: '#a #b', want: 'created  :x \ntags : #a #b\n\nbody' },
      { name: 'row, CRLF', text: 'tags : #a\r\nmood : ok\r\n\r\nb', key: 'mood', value: 'fine', want: 'tags : #a\r\nmood : fine\r\n\r\nb' },
      { name: 'no such row', text: 'tags : #a\n\nbody', key: 'mood', value: 'x', want: 'tags : #a\n\nbody' },
      { name: 'no header', text: 'Note: x\n', key: 'tags', value: '#a', want: 'Note: x\n' },
      { name: 'front matter line, CRLF', text: '---\r\ntitle: Old\r\nx: 1\r\n---\r\nbody\r\n', key: 'title', value: 'New: one', want: '---\r\ntitle: "New: one"\r\nx: 1\r\n---\r\nbody\r\n' },
      { name: 'front matter key added', text: '---\nx: 1\n---\n\nbody', key: 'title', value: 'T', want: '---\nx: 1\ntitle: T\n---\n\nbody' },
    ];
    for (const c of cases) expect(withHeaderKey(c.text, c.key, c.value), c.name).toBe(c.want);
  });
});
