// Wiki links in the editor: marked as links, and Ctrl+click (the command key on macOS) follows one.
// A plain click keeps placing the cursor, since the editor is always editable.
import { RangeSetBuilder, type EditorState, type Extension } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { wikiLinksIn } from '../text/wikilinks';
import { followWikiLink } from '../stores/wiki_follow.svelte';

const mark = Decoration.mark({ class: 'cm-ossel-wikilink', attributes: { title: 'Ctrl+click to open' } });

/** The wiki link whose text holds document position `pos`, as its raw target. */
export function wikiTargetAt(state: EditorState, pos: number): string | null {
  const line = state.doc.lineAt(pos);
  const off = pos - line.from;
  for (const l of wikiLinksIn(line.text)) if (off >= l.from && off <= l.to) return l.target;
  return null;
}

function build(view: EditorView): DecorationSet {
  const b = new RangeSetBuilder<Decoration>();
  let lastLine = -1;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to; ) {
      const line = view.state.doc.lineAt(pos);
      if (line.number > lastLine) {
        lastLine = line.number;
        for (const l of wikiLinksIn(line.text)) b.add(line.from + l.from, line.from + l.to, mark);
      }
      if (line.to >= to) break;
      pos = line.to + 1;
    }
  }
  return b.finish();
}

const marks = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = build(view);
    }
    update(u: ViewUpdate) {
      if (u.docChanged || u.viewportChanged) this.decorations = build(u.view);
    }
  },
  { decorations: (v) => v.decorations },
);

/** Wiki link marks over the visible lines and Ctrl+click to follow. */
export function wikiLinks(follow: (target: string) => unknown = followWikiLink): Extension {
  return [
    marks,
    EditorView.domEventHandlers({
      mousedown(e, view) {
        if (!(e.ctrlKey || e.metaKey) || e.button !== 0) return false;
        const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
        if (pos === null) return false;
        const target = wikiTargetAt(view.state, pos);
        if (target === null) return false;
        e.preventDefault();
        void follow(target);
        return true;
      },
    }),
  ];
}
