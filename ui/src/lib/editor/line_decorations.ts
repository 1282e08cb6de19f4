// Task checkboxes, attribution lines, image embeds, video cards and bare links over the visible lines.
import type { Extension, Range } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { decorateRange } from './line_rules';
import { CheckboxWidget, ImageWidget, VideoCardWidget } from './widgets';

const taskDone = Decoration.mark({ class: 'cm-ossel-task-done' });
const attrib = Decoration.line({ class: 'cm-ossel-attrib' });
const link = Decoration.mark({ class: 'cm-ossel-link' });

function build(view: EditorView): { all: DecorationSet; atomic: DecorationSet } {
  const all: Range<Decoration>[] = [];
  const atomic: Range<Decoration>[] = [];
  let lastLine = -1;
  for (const { from, to } of view.visibleRanges) {
    const start = Math.max(from, lastLine + 1);
    if (start > to) continue;
    for (const d of decorateRange(view.state, start, to)) {
      let deco: Decoration;
      switch (d.kind) {
        case 'checkbox':
          deco = Decoration.replace({ widget: new CheckboxWidget(d.checked, d.statePos) });
          break;
        case 'image':
          deco = Decoration.replace({ widget: new ImageWidget(d.target) });
          break;
        case 'video':
          deco = Decoration.replace({ widget: new VideoCardWidget(d.id, d.url) });
          break;
        case 'task-done':
          all.push(taskDone.range(d.from, d.to));
          continue;
        case 'attrib':
          all.push(attrib.range(d.from));
          continue;
        case 'link':
          all.push(link.range(d.from, d.to));
          continue;
      }
      const r = deco.range(d.from, d.to);
      all.push(r);
      atomic.push(r);
    }
    lastLine = view.state.doc.lineAt(to).to;
  }
  return { all: Decoration.set(all, true), atomic: Decoration.set(atomic, true) };
}

const lineDecorationPlugin = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    atomic: DecorationSet;
    constructor(view: EditorView) {
      ({ all: this.decorations, atomic: this.atomic } = build(view));
    }
    update(u: ViewUpdate) {
      if (u.docChanged || u.viewportChanged) {
        ({ all: this.decorations, atomic: this.atomic } = build(u.view));
      }
    }
  },
  { decorations: (v) => v.decorations },
);

/** The line decorations; every widget range is atomic. */
export function lineDecorations(): Extension {
  return [
    lineDecorationPlugin,
    EditorView.atomicRanges.of((view) => view.plugin(lineDecorationPlugin)?.atomic ?? Decoration.none),
  ];
}
