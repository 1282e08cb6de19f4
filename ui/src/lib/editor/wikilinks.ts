// Wiki links in the editor: marked as links, and Ctrl+click (the command key on macOS) follows one.
// A plain click keeps placing the cursor, since the editor is always editable.
import { RangeSetBuilder, type EditorState, type Extension } from '@codemirror/state';
import { Decoration, EditorView, type DecorationSet } from '@codemirror/view';
import { decorationPlugin, eachVisibleLine } from './decoration_plugin';
import { resolveLink, wikiLinksIn } from '../text/wikilinks';
import { notePathsCame, notePathsFor } from './note_names';
import { followWikiLink } from '../stores/wiki_follow.svelte';

const mark = Decoration.mark({ class: 'cm-ossel-wikilink', attributes: { title: 'Ctrl+click to open' } });
// A link to a note that does not exist (yet) looks apart from one that leads somewhere.
const missingMark = Decoration.mark({ class: 'cm-ossel-wikilink missing', attributes: { title: 'no such note yet: Ctrl+click to create it' } });
const hideBrackets = Decoration.replace({});

/** True when a cursor or selection touches [from, to]: the link is being edited, so its brackets show. */
function touched(state: EditorState, from: number, to: number): boolean {
  return state.selection.ranges.some((r) => r.from <= to && r.to >= from);
}

/** The wiki link whose text holds document position `pos`, as its raw target. */
export function wikiTargetAt(state: EditorState, pos: number): string | null {
  const line = state.doc.lineAt(pos);
  const off = pos - line.from;
  for (const l of wikiLinksIn(line.text)) if (off >= l.from && off <= l.to) return l.target;
  return null;
}

/**
 * The wiki link decorations of one line: the whole link marked while a cursor touches it, else
 * its "[[" and "]]" hidden and the name between them marked.
 */
export function wikiLinkRanges(state: EditorState, lineFrom: number, text: string): { from: number; to: number; hide: boolean; target: string }[] {
  const out: { from: number; to: number; hide: boolean; target: string }[] = [];
  for (const { target, ...l } of wikiLinksIn(text)) {
    const from = lineFrom + l.from, to = lineFrom + l.to;
    if (touched(state, from, to)) out.push({ from, to, hide: false, target });
    else out.push({ from, to: from + 2, hide: true, target }, { from: from + 2, to: to - 2, hide: false, target }, { from: to - 2, to, hide: true, target });
  }
  return out;
}

function build(view: EditorView): DecorationSet {
  const b = new RangeSetBuilder<Decoration>();
  const paths = notePathsFor(view);
  eachVisibleLine(view, (line) => {
    for (const r of wikiLinkRanges(view.state, line.from, line.text)) {
      const missing = paths !== null && resolveLink(r.target, paths) === null;
      b.add(r.from, r.to, r.hide ? hideBrackets : missing ? missingMark : mark);
    }
  });
  return b.finish();
}

const marks = decorationPlugin(build, (u) => u.docChanged || u.viewportChanged || u.selectionSet || notePathsCame(u));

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
