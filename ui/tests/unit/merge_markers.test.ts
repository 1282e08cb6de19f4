import { describe, expect, it } from 'vitest';
import { EditorState } from '@codemirror/state';
import { markdown } from '@codemirror/lang-markdown';
import { ensureSyntaxTree } from '@codemirror/language';
import { Strikethrough } from '@lezer/markdown';
import { MergeMarkers } from '../../src/lib/editor/merge_markers';
import { hasMergeMarkers, isMergeMarker } from '../../src/lib/text/merge_markers';

describe('merge marker lines', () => {
  it('knows a marker line from lines that only look alike', () => {
    const cases: [string, boolean][] = [
      ['<<<<<<< HEAD', true],
      ['<<<<<<<', true],
      ['=======', true],
      ['=======  ', true],
      ['>>>>>>> feature/x', true],
      ['||||||| base', true],
      ['>>>>>>> side\r', true],
      ['========', false],
      ['======', false],
      ['<<<<<<<< eight', false],
      ['<<<<<<<HEAD', false],
      [' =======', false],
      ['> quote', false],
      ['=== heading underline', false],
    ];
    for (const [line, want] of cases) expect(isMergeMarker(line), JSON.stringify(line)).toBe(want);
  });

  it('finds a whole unresolved block only', () => {
    const cases: [string, string, boolean][] = [
      ['git conflict', 'a\n<<<<<<< HEAD\nmine\n=======\ntheirs\n>>>>>>> b\nz\n', true],
      ['CRLF lines', 'a\r\n<<<<<<< HEAD\r\nmine\r\n=======\r\ntheirs\r\n>>>>>>> b\r\n', true],
      ['a setext underline alone', 'Title\n=======\ntext\n', false],
      ['markers out of order', '>>>>>>> b\n=======\n<<<<<<< a\n', false],
      ['no closing marker', '<<<<<<< a\nx\n=======\ny\n', false],
    ];
    for (const [name, text, want] of cases) expect(hasMergeMarkers(text), name).toBe(want);
  });

  /** The syntax node names the editor gives the line holding `line` of `doc`. */
  function nodesOn(doc: string, line: string): string[] {
    const state = EditorState.create({ doc, extensions: [markdown({ extensions: [Strikethrough, MergeMarkers] })] });
    const tree = ensureSyntaxTree(state, doc.length, 5000)!;
    const from = doc.indexOf(line);
    const names: string[] = [];
    tree.iterate({
      from,
      to: from + line.length,
      enter: (n) => {
        if (n.name !== 'Document' && n.to > from && n.from < from + line.length) names.push(n.name);
      },
    });
    return names;
  }

  it('parses marker lines as plain lines, leaving the text around them as it was', () => {
    const doc = 'intro\n<<<<<<< HEAD\nmine *one*\n=======\ntheirs\n>>>>>>> side *x*\nafter *it*\n';
    const cases: [string, string[]][] = [
      ['<<<<<<< HEAD', ['MergeMarker']],
      ['=======', ['MergeMarker']],
      ['>>>>>>> side *x*', ['MergeMarker']],
      // the line above "=======" stays a paragraph, not a heading
      ['theirs', ['Paragraph']],
      // the line after ">>>>>>>" is no quote, and its emphasis is its own
      ['after *it*', ['Paragraph', 'Emphasis', 'EmphasisMark', 'EmphasisMark']],
      ['mine *one*', ['Paragraph', 'Emphasis', 'EmphasisMark', 'EmphasisMark']],
    ];
    for (const [line, want] of cases) expect(nodesOn(doc, line), line).toEqual(want);
    // Without a marker, the same underline still makes a heading.
    expect(nodesOn('Title\n========\n', 'Title')).toContain('SetextHeading1');
  });
});
