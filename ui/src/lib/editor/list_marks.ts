// List marks ("-", "*", "+", "1.") drawn as bullets in the accent colour, apart from the item's text.
import { RangeSetBuilder, type EditorState, type Extension } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { syntaxTree } from '@codemirror/language';

const bullet = Decoration.mark({ class: 'cm-ossel-bullet' });

/** The list marks between `from` and `to`, in document order. */
export function listMarkRanges(state: EditorState, from: number, to: number): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  syntaxTree(state).iterate({
    from,
    to,
    enter(node) {
      if (node.name === 'ListMark' && node.to > node.from) out.push({ from: node.from, to: node.to });
    },
  });
  return out;
}

function build(view: EditorView): DecorationSet {
  const b = new RangeSetBuilder<Decoration>();
  let last = -1;
  for (const { from, to } of view.visibleRanges) {
    for (const r of listMarkRanges(view.state, from, to)) {
      if (r.from < last) continue;
      b.add(r.from, r.to, bullet);
      last = r.to;
    }
  }
  return b.finish();
}

const plugin = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = build(view);
    }
    update(u: ViewUpdate) {
      if (u.docChanged || u.viewportChanged || syntaxTree(u.state) !== syntaxTree(u.startState)) this.decorations = build(u.view);
    }
  },
  { decorations: (v) => v.decorations },
);

const look = EditorView.baseTheme({
  '.cm-ossel-bullet': { color: 'var(--accent, #b288ff)', fontWeight: '700' },
});

/** Bullet styling over the visible ranges. */
export function listMarks(): Extension {
  return [plugin, look];
}
