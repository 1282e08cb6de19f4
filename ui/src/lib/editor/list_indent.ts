// Tab and Shift+Tab on list items: nest an item under the one above, or lift it back out. Elsewhere
// Tab is left alone, so it moves the focus on as in any page (and Escape then Tab always leaves).
import type { KeyBinding } from '@codemirror/view';
import type { EditorState, StateCommand, Text } from '@codemirror/state';

const LIST_ITEM = /^([ \t]*)([-*+]|\d{1,9}[.)])[ \t]/;

type Item = { indent: number; contentAt: number };

/** The list item a line starts, if any: its indentation and where its text begins. */
function itemOf(text: string): Item | null {
  const m = LIST_ITEM.exec(text);
  return m ? { indent: m[1].length, contentAt: m[0].length } : null;
}

/** Lines touched by the selection, each once, first to last. */
function selectedLines(state: EditorState): number[] {
  const seen = new Set<number>();
  for (const r of state.selection.ranges) {
    const first = state.doc.lineAt(r.from).number;
    // A selection ending at a line's start does not take that line.
    const endLine = state.doc.lineAt(r.to);
    const last = r.to > r.from && endLine.from === r.to ? endLine.number - 1 : endLine.number;
    for (let n = first; n <= Math.max(first, last); n++) seen.add(n);
  }
  return [...seen].sort((a, b) => a - b);
}

/** The nearest list item above line `n` that `accept` takes, stopping at a blank or non-list line. */
function itemAbove(doc: Text, n: number, accept: (it: Item) => boolean): Item | null {
  for (let k = n - 1; k >= 1; k--) {
    const text = doc.line(k).text;
    const it = itemOf(text);
    if (!it) return null;
    if (accept(it)) return it;
  }
  return null;
}

function reindent(target: (doc: Text, n: number, it: Item) => number | null): StateCommand {
  return ({ state, dispatch }) => {
    const lines = selectedLines(state);
    const items = lines.map((n) => itemOf(state.doc.line(n).text));
    if (items.some((it) => it === null)) return false;
    const changes = [];
    for (let i = 0; i < lines.length; i++) {
      const line = state.doc.line(lines[i]);
      const to = target(state.doc, lines[i], items[i]!);
      if (to === null || to === items[i]!.indent) continue;
      changes.push({ from: line.from, to: line.from + items[i]!.indent, insert: ' '.repeat(to) });
    }
    // A list line that cannot move still takes the key: Tab must not jump out of the editor there.
    if (changes.length > 0) dispatch(state.update({ changes, userEvent: 'input.indent', scrollIntoView: true }));
    return true;
  };
}

/** Nests each selected item under the item above it at its level: its text lines up with that item's text. */
export const indentListItem: StateCommand = reindent((doc, n, it) => {
  const parent = itemAbove(doc, n, (above) => above.indent <= it.indent);
  return parent && parent.indent === it.indent ? parent.contentAt : null;
});

/** Lifts each selected item out one level, to its parent's indentation (the left edge at most). */
export const outdentListItem: StateCommand = reindent((doc, n, it) => {
  if (it.indent === 0) return null;
  const parent = itemAbove(doc, n, (above) => above.indent < it.indent);
  return parent ? parent.indent : 0;
});

/** Tab and Shift+Tab on list lines. */
export const listIndentKeymap: readonly KeyBinding[] = [
  { key: 'Tab', run: indentListItem, shift: outdentListItem },
];
