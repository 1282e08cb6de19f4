// Inserting an image embed at the cursor: on its own line, whatever the cursor sits in.
import type { EditorView } from '@codemirror/view';
import type { EditorState, TransactionSpec } from '@codemirror/state';

/** The change that puts "![[path]]" on its own line at the cursor, cursor after it. */
export function embedInsertion(state: EditorState, path: string): TransactionSpec {
  const pos = state.selection.main.head;
  const line = state.doc.lineAt(pos);
  const embed = `![[${path}]]`;
  const insert = pos === line.from ? `${embed}\n` : `\n${embed}\n`;
  return { changes: { from: pos, insert }, selection: { anchor: pos + insert.length }, scrollIntoView: true };
}

/** Inserts an image embed at the editor's current cursor. */
export function insertEmbed(view: EditorView, path: string): void {
  view.dispatch(embedInsertion(view.state, path));
}
