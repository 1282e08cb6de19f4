import { describe, expect, it } from 'vitest';
import { parseTable, tableBlocks, tableCells } from '../../src/lib/editor/tables';
import { calloutLines } from '../../src/lib/editor/callouts';
import { highlightRanges } from '../../src/lib/editor/highlights';
import { noteEmbedRanges } from '../../src/lib/editor/note_embeds';
import { stateOf } from './editor_helpers';

const TABLE = '| Name | Qty |\n|:-----|----:|\n| [[a\\|b]] | 2 |\n| x \\| y | `p|q` |';

describe('tables', () => {
  it('splits cells at pipes that are neither escaped nor in code', () => {
    const cases = [
      { line: '| a | b |', want: ['a', 'b'] },
      { line: 'a | b', want: ['a', 'b'] },
      { line: '| [[x\\|y]] | z |', want: ['[[x|y]]', 'z'] },
      { line: '| `a|b` | c |', want: ['`a|b`', 'c'] },
      { line: '| a | b \\|', want: ['a', 'b |'] },
    ];
    for (const c of cases) expect(tableCells(c.line), c.line).toEqual(c.want);
  });

  it('reads alignment and pads short rows', () => {
    expect(parseTable('a | b | c\n:-: | --: | :--\n1')).toEqual({ head: ['a', 'b', 'c'], align: ['center', 'right', 'left'], rows: [['1', '', '']] });
    expect(parseTable('a | b\nnot | a rule')).toBeNull();
  });

  it('draws a table only while no cursor touches it', () => {
    const cases = [
      { name: 'cursor above', text: `‸intro\n\n${TABLE}\n\nafter`, drawn: true },
      { name: 'cursor below', text: `intro\n\n${TABLE}\n\naft‸er`, drawn: true },
      { name: 'cursor in a row', text: `intro\n\n${TABLE.replace('2 |', '2‸ |')}\n\nafter`, drawn: false },
      { name: 'cursor at its end', text: `intro\n\n${TABLE}‸\n\nafter`, drawn: false },
      { name: 'in a code block', text: `‸\n\`\`\`\n${TABLE}\n\`\`\`\n`, drawn: false },
    ];
    for (const c of cases) {
      const state = stateOf(c.text);
      const blocks = tableBlocks(state);
      expect(blocks.length, c.name).toBe(c.drawn ? 1 : 0);
      if (!c.drawn) continue;
      const [t] = blocks;
      expect(state.sliceDoc(t.from, t.to), c.name).toBe(TABLE);
      expect(t.head).toEqual(['Name', 'Qty']);
      expect(t.align).toEqual(['left', 'right']);
      expect(t.rows).toEqual([['[[a|b]]', '2'], ['x | y', '`p|q`']]);
    }
  });
});

describe('callouts', () => {
  it('marks every line of a callout and hides its marker unless the cursor is on it', () => {
    const text = '‸para\n\n> [!Warning] Mind the gap\n> second line\n\n> plain quote\n';
    const state = stateOf(text);
    const lines = calloutLines(state, 0, state.doc.length);
    expect(lines.map((l) => [state.doc.lineAt(l.line).text, l.type, l.first, l.last])).toEqual([
      ['> [!Warning] Mind the gap', 'warning', true, false],
      ['> second line', 'warning', false, true],
    ]);
    expect(state.sliceDoc(lines[0].marker!.from, lines[0].marker!.to)).toBe('[!Warning]');

    const editing = stateOf(text.replace('‸', '').replace('[!Warning]', '[!Warn‸ing]'));
    expect(calloutLines(editing, 0, editing.doc.length)[0].marker).toBeNull();
  });
});

describe('highlights', () => {
  const show = (marked: string) => {
    const state = stateOf(marked);
    const line = state.doc.line(1);
    return highlightRanges(state, line.from, line.text).map((r) => `${r.hide ? 'hide' : 'mark'}:${state.sliceDoc(r.from, r.to)}`);
  };
  it('marks ==text== and hides its marks while no cursor touches it', () => {
    const cases = [
      { name: 'one highlight', text: '‸a ==bright idea== b', want: ['hide:==', 'mark:bright idea', 'hide:=='] },
      { name: 'cursor inside shows the marks', text: 'a ==bri‸ght== b', want: ['mark:bright'] },
      { name: 'blank inside the marks', text: '‸a == not == b', want: [] },
      { name: 'inline code', text: '‸`==x==` and ==y==', want: ['hide:==', 'mark:y', 'hide:=='] },
      { name: 'a lone equals sign inside', text: '‸x ==a=b== y', want: ['hide:==', 'mark:a=b', 'hide:=='] },
    ];
    for (const c of cases) expect(show(c.text), c.name).toEqual(c.want);
  });
});

describe('note embeds', () => {
  it('finds embeds of notes, not of images, and leaves a touched one as text', () => {
    const cases = [
      { name: 'note', text: '‸see ![[Plan]] here', want: ['Plan'] },
      { name: 'heading and alias dropped', text: 'x‸ ![[Projects/Plan#Goals|goals]]', want: ['Projects/Plan'] },
      { name: 'image stays an image', text: 'x‸ ![[Media/a.PNG]]', want: [] },
      { name: 'plain link is no embed', text: '‸[[Plan]]', want: [] },
      { name: 'cursor on it', text: '![[Pl‸an]]', want: [] },
    ];
    for (const c of cases) {
      const state = stateOf(c.text);
      const line = state.doc.line(1);
      expect(noteEmbedRanges(state, line.from, line.text).map((r) => r.target), c.name).toEqual(c.want);
    }
  });
});
