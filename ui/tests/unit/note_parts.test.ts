import { describe, expect, it } from 'vitest';
import { headerPrivacy, joinNote, normalizeNote, splitNote, withHeaderKey } from '../../src/lib/text/note_parts';

describe('note header and body', () => {
  const cases = [
    {
      name: 'front matter with a blank line after it',
      text: '---\ntitle: "A: B"\ntags:\n  - x\n---\n\n# A\nbody\n',
      body: '# A\nbody\n',
      privacy: 'sharable',
    },
    {
      name: 'front matter with CRLF and privacy',
      text: '---\r\nprivacy: locked\r\n---\r\nline one\r\nline two\r\n',
      body: 'line one\nline two\n',
      privacy: 'locked',
    },
    {
      name: 'key : value rows',
      text: 'privacy : locked\ntags : #a\n\nbody',
      body: 'body',
      privacy: 'locked',
    },
    {
      name: 'a rule further down is no front matter',
      text: 'intro\n---\nkey: v\n---\n',
      body: 'intro\n---\nkey: v\n---',
      privacy: 'sharable',
    },
  ] as const;

  for (const c of cases) {
    it(`${c.name}: splits, and an edited body leaves the head's bytes alone`, () => {
      const p = splitNote(c.text);
      expect(p.body).toBe(c.body);
      expect(headerPrivacy(p.header)).toBe(c.privacy);
      const edited = joinNote(p.header, p.body.replace(/\n?$/, '\nadded\n'));
      if (p.header.kind === 'front') {
        expect(normalizeNote(c.text)).toBe(c.text);
        expect(edited.startsWith(p.header.head)).toBe(true);
        expect(c.text.startsWith(p.header.head)).toBe(true);
        const eol = p.header.crlf ? '\r\n' : '\n';
        expect(edited).toBe(c.text.replace(/\r?\n$/, '') + `${eol}added${eol}`);
      } else {
        expect(edited.endsWith('\nadded\n')).toBe(true);
        expect(splitNote(edited).header).toEqual(p.header);
      }
    });
  }
});

describe('writing a header key', () => {
  it('changes the row or the block line only, with the body as edited', () => {
    const cases = [
      { name: 'row', text: 'created : x\ntags : #a\n\nbody', key: 'tags', value: '#a #b', want: 'created : x\nprivacy : sharable\ntags : #a #b\n\nedited' },
      { name: 'front matter line, CRLF', text: '---\r\ntitle: Old\r\nx: 1\r\n---\r\nbody\r\n', key: 'title', value: 'New: one', want: '---\r\ntitle: "New: one"\r\nx: 1\r\n---\r\nedited' },
      { name: 'front matter key added', text: '---\nx: 1\n---\n\nbody', key: 'title', value: 'T', want: '---\nx: 1\ntitle: T\n---\n\nedited' },
    ];
    for (const c of cases) {
      const p = splitNote(c.text);
      expect(withHeaderKey({ header: p.header, body: 'edited' }, c.key, c.value), c.name).toBe(c.want);
    }
  });
});
