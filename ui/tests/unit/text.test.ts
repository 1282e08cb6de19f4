import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { orderRows, privacyOf, readRows, stemOf, tagWords } from '../../src/lib/text/metadata';
import { mergeNote } from '../../src/lib/text/merge';
import { sha256Hex, sha256HexFallback } from '../../src/lib/text/sha256';

describe('metadata rows', () => {
  it('orders rows for showing and reads privacy, tags and stems', () => {
    const r = readRows('tags : #a #b\nmood : fine\ncreated : 05/24/2026 4:16pm\nprivacy : locked\n\n# Title\n')!;
    expect(orderRows(r.rows).map((x) => x.key)).toEqual(['created', 'privacy', 'tags', 'mood']);
    expect(privacyOf(r.rows)).toBe('locked');
    expect(privacyOf(readRows('privacy : Locked\n\nx')!.rows)).toBe('sharable');
    expect(tagWords(' #a  b ##c ')).toEqual(['a', 'b', '#c']);
    expect(tagWords('')).toEqual([]);
    expect(stemOf('Projects/My Plan.MD')).toBe('My Plan');
    expect(stemOf('notes.txt')).toBe('notes.txt');
  });
});

describe('three-way merge of a note', () => {
  const base = 'title\n\nline one\nline two\n';
  it('merges changes made on different lines and keeps both sides of a true conflict', () => {
    const cases = [
      {
        name: 'user edits the top, assistant appends at the end',
        mine: 'title\n\nline ONE\nline two\n',
        theirs: 'title\n\nline one\nline two\n\n**[[OSSEL]] · 2026-05-24 4:49 PM**\nadded\n',
        want: 'title\n\nline ONE\nline two\n\n**[[OSSEL]] · 2026-05-24 4:49 PM**\nadded\n',
        conflict: false,
      },
      {
        name: 'user types on the last line while an append lands after it',
        mine: 'title\n\nline one\nline two and more',
        theirs: 'title\n\nline one\nline two\nappended\n',
        // the user's edit also dropped the final line break, and that change is kept too
        want: 'title\n\nline one\nline two and more\nappended',
        conflict: false,
      },
      {
        name: 'both change the same line',
        mine: 'title\n\nline one\nmine\n',
        theirs: 'title\n\nline one\ntheirs\n',
        want: 'title\n\nline one\nmine\ntheirs\n',
        conflict: true,
      },
      { name: 'nothing changed on disk', mine: 'x', theirs: base, want: 'x', conflict: false },
      { name: 'nothing changed by the user', mine: base, theirs: 'y', want: 'y', conflict: false },
      { name: 'both made the same change', mine: 'same', theirs: 'same', want: 'same', conflict: false },
    ];
    for (const c of cases) {
      const got = mergeNote(base, c.mine, c.theirs);
      expect(got.text, c.name).toBe(c.want);
      expect(got.conflict, c.name).toBe(c.conflict);
    }
  });
});

describe('sha256', () => {
  it('matches the reference digest, through Web Crypto and the fallback', async () => {
    const cases = ['', 'abc', 'note ✓ 日記\n', 'x'.repeat(1000), 'y'.repeat(55), 'z'.repeat(56), 'w'.repeat(64)];
    for (const text of cases) {
      const want = createHash('sha256').update(text, 'utf8').digest('hex');
      expect(sha256HexFallback(text), JSON.stringify(text.slice(0, 10))).toBe(want);
      await expect(sha256Hex(text)).resolves.toBe(want);
    }
  });
});
