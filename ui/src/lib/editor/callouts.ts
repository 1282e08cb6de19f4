// Callouts ("> [!note] Title" and the quote lines under it) drawn as boxes: each line gets the
// callout's classes, and the "[!type]" marker shows as the type's name unless the cursor is on it.
import type { EditorState, Extension } from '@codemirror/state';
import { Decoration, EditorView, WidgetType, type DecorationSet } from '@codemirror/view';
import { syntaxTree } from '@codemirror/language';
import { RangeSetBuilder } from '@codemirror/state';
import { decorationPlugin } from './decoration_plugin';

const MARKER = /^(\s*>\s?)\[!([A-Za-z][\w-]*)\]([+-]?)/;

/** One line of a callout: where it starts, its type, and on the first line the marker's range. */
export type CalloutLine = { line: number; type: string; first: boolean; last: boolean; marker: { from: number; to: number } | null };

/** The callout lines of the block quotes that meet [from, to]; markers touched by a cursor are left as text. */
export function calloutLines(state: EditorState, from: number, to: number): CalloutLine[] {
  const out: CalloutLine[] = [];
  syntaxTree(state).iterate({
    from,
    to,
    enter(node) {
      if (node.name !== 'Blockquote') return;
      const first = state.doc.lineAt(node.from);
      const m = MARKER.exec(first.text);
      if (!m) return false;
      const type = m[2].toLowerCase();
      const last = state.doc.lineAt(node.to).number;
      const mFrom = first.from + m[1].length;
      const mTo = first.from + m[0].length;
      const touched = state.selection.ranges.some((r) => r.from <= mTo && r.to >= mFrom);
      for (let n = first.number; n <= last; n++) {
        const line = state.doc.line(n);
        if (n > first.number && !/^\s*>/.test(line.text)) break;
        out.push({ line: line.from, type, first: n === first.number, last: n === last, marker: n === first.number && !touched ? { from: mFrom, to: mTo } : null });
      }
      return false;
    },
  });
  return out;
}

class CalloutLabel extends WidgetType {
  constructor(readonly type: string) {
    super();
  }
  eq(o: CalloutLabel) {
    return o.type === this.type;
  }
  toDOM() {
    const el = document.createElement('span');
    el.className = 'cm-ossel-callout-label';
    el.textContent = this.type.charAt(0).toUpperCase() + this.type.slice(1);
    return el;
  }
}

function build(view: EditorView): DecorationSet {
  const b = new RangeSetBuilder<Decoration>();
  let lastLine = -1;
  for (const { from, to } of view.visibleRanges) {
    for (const c of calloutLines(view.state, from, to)) {
      if (c.line <= lastLine) continue;
      lastLine = c.line;
      const cls = ['cm-ossel-callout', `cm-ossel-callout-${c.type}`];
      if (c.first) cls.push('cm-ossel-callout-first');
      if (c.last) cls.push('cm-ossel-callout-last');
      b.add(c.line, c.line, Decoration.line({ class: cls.join(' ') }));
      if (c.marker) b.add(c.marker.from, c.marker.to, Decoration.replace({ widget: new CalloutLabel(c.type) }));
    }
  }
  return b.finish();
}

/** Callout boxes over the visible lines. */
export function callouts(): Extension {
  return decorationPlugin(build, (u) => u.docChanged || u.selectionSet || u.viewportChanged || syntaxTree(u.state) !== syntaxTree(u.startState));
}
