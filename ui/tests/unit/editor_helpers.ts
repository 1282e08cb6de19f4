// Headless editor states written with «selection» or ‸cursor markers.
import { EditorSelection, EditorState, type StateCommand, type Transaction } from '@codemirror/state';
import { markdown } from '@codemirror/lang-markdown';
import { ensureSyntaxTree } from '@codemirror/language';
import { Strikethrough, Table } from '@lezer/markdown';

/** A markdown state from text with ‸ for the cursor or «…» for a selection. */
export function stateOf(marked: string): EditorState {
  let doc = marked;
  let anchor = 0;
  let head = 0;
  const caret = doc.indexOf('‸');
  if (caret >= 0) {
    doc = doc.replace('‸', '');
    anchor = head = caret;
  } else {
    anchor = doc.indexOf('«');
    doc = doc.replace('«', '');
    head = doc.indexOf('»');
    doc = doc.replace('»', '');
  }
  const state = EditorState.create({
    doc,
    selection: EditorSelection.single(anchor, head),
    extensions: [markdown({ extensions: [Strikethrough, Table] })],
  });
  ensureSyntaxTree(state, state.doc.length, 5000);
  // The finished parse reaches syntaxTree() only through the next state: a slow first parse (cold
  // start, busy machine) would otherwise leave the state with a partial tree.
  return state.update({}).state;
}

/** The text with its selection marked the same way. */
export function marked(state: EditorState): string {
  const { from, to, empty } = state.selection.main;
  const d = state.doc.toString();
  return empty ? d.slice(0, from) + '‸' + d.slice(from) : d.slice(0, from) + '«' + d.slice(from, to) + '»' + d.slice(to);
}

/** Runs a command; returns the marked result, or null when the command declined. */
export function run(cmd: StateCommand, text: string): string | null {
  let state = stateOf(text);
  let handled = false;
  handled = cmd({
    state,
    dispatch: (tr: Transaction) => {
      state = tr.state;
    },
  });
  return handled ? marked(state) : null;
}
