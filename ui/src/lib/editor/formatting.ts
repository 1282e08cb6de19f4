// Formatting keys: emphasis toggles, heading toggles and leaving an emphasis on Enter.
import { EditorSelection, type StateCommand } from '@codemirror/state';
import type { KeyBinding } from '@codemirror/view';
import { syntaxTree } from '@codemirror/language';
import type { SyntaxNode } from '@lezer/common';

/** Toggles `marker` around the selection (narrowed by its surrounding white space). */
export function toggleMarker(marker: string): StateCommand {
  return ({ state, dispatch }) => {
    const sel = state.selection.main;
    if (sel.empty) {
      dispatch(state.update({
        changes: { from: sel.from, insert: marker + marker },
        selection: { anchor: sel.from + marker.length },
        userEvent: 'input',
      }));
      return true;
    }
    const text = state.sliceDoc(sel.from, sel.to);
    const lead = text.length - text.trimStart().length;
    const trail = text.length - text.trimEnd().length;
    if (lead === text.length) return true; // nothing but white space: nothing to format
    const from = sel.from + lead;
    const to = sel.to - trail;
    const n = marker.length;
    const wrapped = from - n >= 0 && state.sliceDoc(from - n, from) === marker && state.sliceDoc(to, to + n) === marker;
    if (wrapped) {
      dispatch(state.update({
        changes: [{ from: from - n, to: from }, { from: to, to: to + n }],
        selection: EditorSelection.single(from - n, to - n),
        userEvent: 'delete',
      }));
    } else {
      dispatch(state.update({
        changes: [{ from, insert: marker }, { from: to, insert: marker }],
        selection: EditorSelection.single(from + n, to + n),
        userEvent: 'input',
      }));
    }
    return true;
  };
}

/** Toggles the cursor's line as a heading of `level`. */
export function toggleHeading(level: number): StateCommand {
  return ({ state, dispatch }) => {
    const line = state.doc.lineAt(state.selection.main.head);
    const m = /^(#{1,6}) /.exec(line.text);
    const prefix = `${'#'.repeat(level)} `;
    let change;
    if (m && m[1].length === level) change = { from: line.from, to: line.from + m[0].length, insert: '' };
    else if (m) change = { from: line.from, to: line.from + m[0].length, insert: prefix };
    else change = { from: line.from, insert: prefix };
    dispatch(state.update({ changes: change, userEvent: 'input' }));
    return true;
  };
}

const EMPHASIS = new Set(['Emphasis', 'StrongEmphasis', 'Strikethrough']);

function enclosingEmphasis(node: SyntaxNode | null): SyntaxNode | null {
  for (let n = node; n; n = n.parent) if (EMPHASIS.has(n.name)) return n;
  return null;
}

/** Enter at the edge of an emphasis moves the emphasis to its own line instead of splitting it. */
export const leaveEmphasis: StateCommand = ({ state, dispatch }) => {
  const sel = state.selection.main;
  if (!sel.empty) return false;
  const pos = sel.head;
  const tree = syntaxTree(state);
  const node = enclosingEmphasis(tree.resolveInner(pos, -1)) ?? enclosingEmphasis(tree.resolveInner(pos, 1));
  if (!node) return false;
  const open = node.firstChild;
  const close = node.lastChild;
  if (!open || !close || open === close) return false;
  if (pos <= open.to) {
    dispatch(state.update({ changes: { from: node.from, insert: '\n' }, selection: { anchor: node.from }, userEvent: 'input' }));
    return true;
  }
  if (pos >= close.from) {
    dispatch(state.update({ changes: { from: node.to, insert: '\n' }, selection: { anchor: node.to + 1 }, userEvent: 'input' }));
    return true;
  }
  return false;
};

/** The formatting keys. */
export const formattingKeymap: readonly KeyBinding[] = [
  { key: 'Mod-b', run: toggleMarker('**') },
  { key: 'Mod-i', run: toggleMarker('*') },
  { key: 'Mod-Shift-x', run: toggleMarker('~~') },
  { key: 'Mod-1', run: toggleHeading(1) },
  { key: 'Mod-2', run: toggleHeading(2) },
  { key: 'Mod-3', run: toggleHeading(3) },
  { key: 'Mod-4', run: toggleHeading(4) },
  { key: 'Enter', run: leaveEmphasis },
];
