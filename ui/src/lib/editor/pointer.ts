// Pointer actions: checkboxes, remove buttons, video cards, link marks and Ctrl-click on URLs.
import { EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { syntaxTree } from '@codemirror/language';
import { servicesOf } from './services';
import { findBareLinks } from './line_rules';

/** The change that flips a task's state character at `pos`. */
export function toggleTaskAt(state: EditorState, pos: number) {
  const ch = state.sliceDoc(pos, pos + 1);
  if (ch !== ' ' && ch !== 'x' && ch !== 'X') return null;
  return { changes: { from: pos, to: pos + 1, insert: ch === ' ' ? 'x' : ' ' }, userEvent: 'input' };
}

/** The change that deletes the whole line at `pos` with its line break. */
export function deleteLineAt(state: EditorState, pos: number) {
  const line = state.doc.lineAt(pos);
  const to = Math.min(line.to + 1, state.doc.length);
  return { changes: { from: line.from, to }, selection: { anchor: line.from }, userEvent: 'delete' };
}

/** The URL under document position `pos`: from the syntax tree, else a bare URL in the line. */
export function urlAt(state: EditorState, pos: number): string | null {
  for (let n: ReturnType<ReturnType<typeof syntaxTree>['resolveInner']> | null = syntaxTree(state).resolveInner(pos, 1); n; n = n.parent) {
    if (n.name === 'URL' || n.name === 'Autolink') {
      let t = state.sliceDoc(n.from, n.to);
      if (t.startsWith('<') || t.startsWith('(')) t = t.slice(1);
      if (t.endsWith('>') || t.endsWith(')')) t = t.slice(0, -1);
      return t;
    }
    if (n.name === 'Link') {
      const t = state.sliceDoc(n.from, n.to);
      const open = t.indexOf('(');
      const close = open >= 0 ? t.indexOf(')', open + 1) : -1;
      if (open >= 0 && close > open) return t.slice(open + 1, close);
    }
  }
  const line = state.doc.lineAt(pos);
  const off = pos - line.from;
  for (const m of line.text.matchAll(/https?:\/\/[^\s\])>]+/g)) {
    if (off >= m.index! && off <= m.index! + m[0].length) return m[0];
  }
  return null;
}

function onMouseDown(e: MouseEvent, view: EditorView): boolean {
  const target = e.target as HTMLElement | null;
  if (!target) return false;
  const box = target.closest<HTMLElement>('.cm-ossel-checkbox');
  if (box) {
    e.preventDefault();
    const spec = toggleTaskAt(view.state, Number(box.dataset.pos));
    if (spec) view.dispatch(spec);
    return true;
  }
  const remove = target.closest<HTMLElement>('.cm-ossel-image-x');
  if (remove) {
    e.preventDefault();
    view.dispatch(deleteLineAt(view.state, view.posAtDOM(remove)));
    return true;
  }
  const card = target.closest<HTMLElement>('.cm-ossel-yt');
  if (card) {
    e.preventDefault();
    if (card.dataset.url) void servicesOf(view.state).openUrl(card.dataset.url);
    return true;
  }
  const mark = target.closest<HTMLElement>('.cm-ossel-link');
  if (mark) {
    const text = mark.textContent ?? '';
    const url = findBareLinks(text)[0]?.url ?? text.trim();
    if (url) {
      e.preventDefault();
      void servicesOf(view.state).openUrl(url);
      return true;
    }
  }
  if (e.ctrlKey || e.metaKey) {
    const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
    if (pos === null) return false;
    const url = urlAt(view.state, pos);
    if (url) {
      e.preventDefault();
      void servicesOf(view.state).openUrl(url);
      return true;
    }
  }
  return false;
}

/** Mouse-down handling inside the editor. */
export function pointerActions(): Extension {
  return EditorView.domEventHandlers({ mousedown: onMouseDown });
}
