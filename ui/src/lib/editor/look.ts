// The editor's look: dark palette, wrapped lines, and the markdown styling table.
import type { Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { tags as t } from '@lezer/highlight';

const MONO = '"JetBrains Mono", Consolas, monospace';

/** Markdown styling of headings, emphasis, links, code, quotes, list markup and rules. */
export const osselHighlight = HighlightStyle.define([
  // Heading sizes relative to the text size, so the text-size setting scales them too.
  { tag: t.heading1, fontSize: '1.385em', fontWeight: '700', color: '#7fb4ff' },
  { tag: t.heading2, fontSize: '1.23em', fontWeight: '700', color: '#7fb4ff' },
  { tag: t.heading3, fontSize: '1.077em', fontWeight: '600', color: '#9cc4ff' },
  { tag: t.heading4, fontSize: '1em', fontWeight: '600', color: '#9cc4ff' },
  { tag: t.strong, fontWeight: '700', color: '#e4e4ec' },
  { tag: t.emphasis, fontStyle: 'italic' },
  { tag: t.strikethrough, textDecoration: 'line-through', color: '#7a7a85' },
  { tag: [t.link, t.url], color: '#b288ff' },
  { tag: t.monospace, fontFamily: MONO, fontSize: '0.92em', color: '#e8c1ff', backgroundColor: 'rgba(178, 136, 255, 0.12)', borderRadius: '3px' },
  { tag: t.quote, color: '#a8a8b3', fontStyle: 'italic' },
  { tag: [t.list, t.processingInstruction], color: '#c8c8d2' },
  { tag: t.contentSeparator, color: '#3d3d4a' },
]);

const theme = EditorView.theme(
  {
    '&': { color: '#c8c8d2', backgroundColor: 'transparent', fontSize: 'var(--text-size, 13px)', height: 'auto' },
    '&.cm-focused': { outline: 'none' },
    '.cm-scroller': { fontFamily: 'var(--font-family, system-ui, sans-serif)', lineHeight: '1.6', overflow: 'visible' },
    '.cm-content': { padding: '0', caretColor: '#b288ff', wordBreak: 'break-word', overflowWrap: 'anywhere' },
    '.cm-line': { padding: '0' },
    '.cm-cursor, .cm-dropCursor': { borderLeftColor: '#b288ff', borderLeftWidth: '2px' },
    '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection':
      { backgroundColor: 'rgba(178, 136, 255, 0.28)' },
  },
  { dark: true },
);

/** Palette, wrapping and markdown styling of the note editor. */
export function osselLook(): Extension {
  return [theme, syntaxHighlighting(osselHighlight), EditorView.lineWrapping];
}
