// Hides markdown markup (heading, emphasis, code, strikethrough, link and quote marks) in view.
import type { EditorState, Extension } from '@codemirror/state';
import { Decoration, EditorView } from '@codemirror/view';
import { syntaxTree } from '@codemirror/language';
import { decorateVisible, decorationPlugin } from './decoration_plugin';

const HIDDEN = new Set(['HeaderMark', 'EmphasisMark', 'CodeMark', 'StrikethroughMark', 'LinkMark', 'QuoteMark']);
const EAT_SPACES = new Set(['HeaderMark', 'QuoteMark']);
const hide = Decoration.replace({});

/** The ranges to hide between `from` and `to`, in document order. */
export function hiddenRanges(state: EditorState, from: number, to: number): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  const doc = state.doc;
  syntaxTree(state).iterate({
    from,
    to,
    enter(node) {
      if (!HIDDEN.has(node.name)) return;
      if (node.name === 'LinkMark') {
        // "[[stem]]" parses as a link inside brackets; its brackets are the wikilink, keep them.
        const link = node.node.parent;
        if (link && link.name === 'Link' && link.from > 0 && link.to < doc.length &&
            doc.sliceString(link.from - 1, link.from) === '[' && doc.sliceString(link.to, link.to + 1) === ']') return;
      }
      let end = node.to;
      if (EAT_SPACES.has(node.name)) {
        const line = doc.lineAt(end);
        while (end < line.to && doc.sliceString(end, end + 1) === ' ') end++;
      }
      if (end > node.from) out.push({ from: node.from, to: end });
    },
  });
  out.sort((a, b) => a.from - b.from || a.to - b.to);
  return out;
}

const hiddenMarkupPlugin = decorationPlugin(
  (view) => decorateVisible(view, hiddenRanges, hide),
  (u) => u.docChanged || u.selectionSet || u.viewportChanged || syntaxTree(u.state) !== syntaxTree(u.startState),
);

/** Hidden markup over the visible ranges; the hidden ranges are atomic so the cursor steps over them. */
export function hiddenMarkup(): Extension {
  return [
    hiddenMarkupPlugin,
    EditorView.atomicRanges.of((view) => view.plugin(hiddenMarkupPlugin)?.decorations ?? Decoration.none),
  ];
}
