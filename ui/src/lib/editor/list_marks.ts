// List marks ("-", "*", "+", "1.") drawn as bullets in the accent colour, apart from the item's text.
import type { EditorState, Extension } from '@codemirror/state';
import { Decoration, EditorView } from '@codemirror/view';
import { syntaxTree } from '@codemirror/language';
import { decorateVisible, decorationPlugin } from './decoration_plugin';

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

const plugin = decorationPlugin(
  (view) => decorateVisible(view, listMarkRanges, bullet),
  (u) => u.docChanged || u.viewportChanged || syntaxTree(u.state) !== syntaxTree(u.startState),
);

const look = EditorView.baseTheme({
  '.cm-ossel-bullet': { color: 'var(--accent, #b288ff)', fontWeight: '700' },
});

/** Bullet styling over the visible ranges. */
export function listMarks(): Extension {
  return [plugin, look];
}
