// Wiki links in the editor: marked as links, and Ctrl+click (the command key on macOS) follows one.
// A plain click keeps placing the cursor, since the editor is always editable.
import { syntaxTree } from '@codemirror/language';
import { RangeSetBuilder, type EditorState, type Extension } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import type { SyntaxNode } from '@lezer/common';
import { decorationPlugin, eachVisibleLine } from './decoration_plugin';
import { resolveLink, wikiLinksIn, type WikiLink } from '../text/wikilinks';
import { notePathsCame, notePathsFor } from './note_names';
import { servicesOf } from './services';

const mark = Decoration.mark({ class: 'cm-ossel-wikilink', attributes: { title: 'Ctrl+click to open' } });
// A link to a note that does not exist (yet) looks apart from one that leads somewhere.
const missingMark = Decoration.mark({ class: 'cm-ossel-wikilink missing', attributes: { title: 'no such note yet: Ctrl+click to create it' } });
const hideBrackets = Decoration.replace({});

/** True when a cursor or selection touches [from, to]: the link is being edited, so its brackets show. */
function touched(state: EditorState, from: number, to: number): boolean {
  return state.selection.ranges.some((r) => r.from <= to && r.to >= from);
}

/** True inside fenced code or an inline code span: a "[[" there is quoted text, not a link. */
function inCode(state: EditorState, pos: number): boolean {
  for (let n: SyntaxNode | null = syntaxTree(state).resolveInner(pos, 1); n; n = n.parent)
    if (n.name === 'FencedCode' || n.name === 'InlineCode') return true;
  return false;
}

/** The links of one line of the document, those inside code left out. */
function linksOfLine(state: EditorState, lineFrom: number, text: string): WikiLink[] {
  return wikiLinksIn(text).filter((l) => !inCode(state, lineFrom + l.from));
}

/** The wiki link whose text holds document position `pos`: its target and its heading or block anchor. */
export function wikiTargetAt(state: EditorState, pos: number): { target: string; anchor: string } | null {
  const line = state.doc.lineAt(pos);
  const off = pos - line.from;
  for (const l of linksOfLine(state, line.from, line.text))
    if (off >= l.from && off <= l.to) return { target: l.target, anchor: l.anchor };
  return null;
}

/** The start of the line holding heading `anchor` ("Goals") or block "^id", or null when none does. */
export function anchorPosition(state: EditorState, anchor: string): number | null {
  const want = anchor.trim();
  if (!want) return null;
  const block = want.startsWith('^');
  const fold = (s: string) => s.replace(/\s+/g, ' ').trim().toLowerCase();
  for (let i = 1; i <= state.doc.lines; i++) {
    const line = state.doc.line(i);
    if (block) {
      if (line.text.trimEnd().endsWith(` ${want}`) || line.text.trim() === want) return line.from;
    } else {
      const m = /^ {0,3}#{1,6}[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$/.exec(line.text);
      if (m && fold(m[1]) === fold(want)) return line.from;
    }
  }
  return null;
}

/** Scrolls to the heading a followed link named, when this view shows the note that has it. */
function scrollToPending(view: EditorView): void {
  const services = servicesOf(view.state);
  const anchor = services.pendingAnchor();
  if (anchor === null) return;
  const pos = anchorPosition(view.state, anchor);
  if (pos === null) return; // not this note's text, or not loaded yet
  services.clearPendingAnchor();
  // Dispatching inside an update is not allowed: wait for the current one to finish.
  queueMicrotask(() => {
    if (!view.dom.isConnected || pos > view.state.doc.length) return;
    view.dispatch({ selection: { anchor: pos }, effects: EditorView.scrollIntoView(pos, { y: 'start' }) });
  });
}

// Checks when a note's text arrives in the editor.
const scrollToAnchor = ViewPlugin.fromClass(
  class {
    constructor(view: EditorView) {
      scrollToPending(view);
    }
    update(u: ViewUpdate) {
      if (u.docChanged) scrollToPending(u.view);
    }
  },
);

/**
 * The wiki link decorations of one line: the whole link marked while a cursor touches it, else
 * its "[[" and "]]" hidden and the name between them marked.
 */
export function wikiLinkRanges(state: EditorState, lineFrom: number, text: string): { from: number; to: number; hide: boolean; target: string }[] {
  const out: { from: number; to: number; hide: boolean; target: string }[] = [];
  for (const { target, ...l } of linksOfLine(state, lineFrom, text)) {
    const from = lineFrom + l.from, to = lineFrom + l.to;
    if (touched(state, from, to)) out.push({ from, to, hide: false, target });
    else out.push({ from, to: from + 2, hide: true, target }, { from: from + 2, to: to - 2, hide: false, target }, { from: to - 2, to, hide: true, target });
  }
  return out;
}

function build(view: EditorView): DecorationSet {
  const b = new RangeSetBuilder<Decoration>();
  const paths = notePathsFor(view);
  const aliases = servicesOf(view.state).knownAliases();
  eachVisibleLine(view, (line) => {
    for (const r of wikiLinkRanges(view.state, line.from, line.text)) {
      const missing = paths !== null && resolveLink(r.target, paths, aliases) === null;
      b.add(r.from, r.to, r.hide ? hideBrackets : missing ? missingMark : mark);
    }
  });
  return b.finish();
}

// Also made again when the parser gets further: which links sit in code comes from the syntax tree.
const marks = decorationPlugin(
  build,
  (u) => u.docChanged || u.viewportChanged || u.selectionSet || notePathsCame(u) || syntaxTree(u.startState) !== syntaxTree(u.state),
);

/** Wiki link marks over the visible lines and Ctrl+click to follow. */
export function wikiLinks(): Extension {
  return [
    marks,
    scrollToAnchor,
    EditorView.domEventHandlers({
      mousedown(e, view) {
        if (!(e.ctrlKey || e.metaKey) || e.button !== 0) return false;
        const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
        if (pos === null) return false;
        const link = wikiTargetAt(view.state, pos);
        if (link === null) return false;
        e.preventDefault();
        // A link to a heading of the note already open changes no text: scroll here.
        void servicesOf(view.state).follow(link.target, link.anchor).then((stayed) => {
          if (stayed === true) scrollToPending(view);
        });
        return true;
      },
    }),
  ];
}
