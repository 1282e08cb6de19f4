// The view plugin shape the mark extensions share: decorations over the visible ranges, made again
// on each update that leaves them stale.
import { RangeSetBuilder, type EditorState } from '@codemirror/state';
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from '@codemirror/view';

type Ranges = (state: EditorState, from: number, to: number) => { from: number; to: number }[];

/** `deco` over every range `ranges` finds in the visible ranges, each once, in document order. */
export function decorateVisible(view: EditorView, ranges: Ranges, deco: Decoration): DecorationSet {
  const b = new RangeSetBuilder<Decoration>();
  let last = -1;
  for (const { from, to } of view.visibleRanges) {
    for (const r of ranges(view.state, from, to)) {
      if (r.from < last) continue; // ranges of neighbouring visible blocks may repeat
      b.add(r.from, r.to, deco);
      last = r.to;
    }
  }
  return b.finish();
}

/** A plugin holding the decorations `build` makes, made again on each update `stale` names. */
export function decorationPlugin(build: (view: EditorView) => DecorationSet, stale: (u: ViewUpdate) => boolean) {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view);
      }
      update(u: ViewUpdate) {
        if (stale(u)) this.decorations = build(u.view);
      }
    },
    { decorations: (v) => v.decorations },
  );
}

/** Calls `fn` once for every line that meets the visible ranges, in document order. */
export function eachVisibleLine(view: EditorView, fn: (line: { from: number; to: number; text: string }) => void): void {
  let lastLine = -1;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to; ) {
      const line = view.state.doc.lineAt(pos);
      if (line.number > lastLine) {
        lastLine = line.number;
        fn(line);
      }
      if (line.to >= to) break;
      pos = line.to + 1;
    }
  }
}
