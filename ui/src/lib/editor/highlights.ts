// "==text==" drawn highlighted, its "==" hidden unless a cursor touches it (then it is text to edit).
import type { EditorState, Extension } from '@codemirror/state';
import { Decoration, type DecorationSet, type EditorView } from '@codemirror/view';
import { syntaxTree } from '@codemirror/language';
import { RangeSetBuilder } from '@codemirror/state';
import { decorationPlugin, eachVisibleLine } from './decoration_plugin';

// The inner text neither starts nor ends with a blank and holds no "==".
const HIGHLIGHT = /==(?=[^\s=])((?:[^=\n]|=(?!=))*?[^\s=])==/g;
const CODE = new Set(['InlineCode', 'FencedCode', 'CodeBlock', 'CodeText']);

/** The highlight decorations of one line: the marks to hide and the text to highlight, in order. */
export function highlightRanges(state: EditorState, lineFrom: number, text: string): { from: number; to: number; hide: boolean }[] {
  const out: { from: number; to: number; hide: boolean }[] = [];
  const tree = syntaxTree(state);
  for (const m of text.matchAll(HIGHLIGHT)) {
    const from = lineFrom + m.index!;
    const to = from + m[0].length;
    let inCode = false;
    for (let n: ReturnType<typeof tree.resolveInner> | null = tree.resolveInner(from + 2, 1); n; n = n.parent) if (CODE.has(n.name)) inCode = true;
    if (inCode) continue;
    const touched = state.selection.ranges.some((r) => r.from <= to && r.to >= from);
    if (touched) out.push({ from: from + 2, to: to - 2, hide: false });
    else out.push({ from, to: from + 2, hide: true }, { from: from + 2, to: to - 2, hide: false }, { from: to - 2, to, hide: true });
  }
  return out;
}

const mark = Decoration.mark({ class: 'cm-ossel-highlight' });
const hide = Decoration.replace({});

function build(view: EditorView): DecorationSet {
  const b = new RangeSetBuilder<Decoration>();
  eachVisibleLine(view, (line) => {
    for (const r of highlightRanges(view.state, line.from, line.text)) b.add(r.from, r.to, r.hide ? hide : mark);
  });
  return b.finish();
}

/** Highlight marks over the visible lines. */
export function highlights(): Extension {
  return decorationPlugin(build, (u) => u.docChanged || u.viewportChanged || u.selectionSet || syntaxTree(u.state) !== syntaxTree(u.startState));
}
