// "[]" then Space at the start of a line becomes a task: "- [ ] ".
import type { KeyBinding } from '@codemirror/view';
import type { StateCommand } from '@codemirror/state';

/** Turns leading "[]" before the cursor into "- [ ] ", keeping the indentation. */
export const insertTaskBox: StateCommand = ({ state, dispatch }) => {
  const sel = state.selection.main;
  if (!sel.empty) return false;
  const line = state.doc.lineAt(sel.head);
  const m = /^(\s*)\[\]$/.exec(state.doc.sliceString(line.from, sel.head));
  if (!m) return false;
  const insert = `${m[1]}- [ ] `;
  dispatch(state.update({
    changes: { from: line.from, to: sel.head, insert },
    selection: { anchor: line.from + insert.length },
    userEvent: 'input',
  }));
  return true;
};

/** The checkbox shortcut's key binding. */
export const checkboxKeymap: readonly KeyBinding[] = [{ key: 'Space', run: insertTaskBox }];
