// Where the typing goes after a note is created or opened on purpose: its editor gets the focus,
// so no typed key is lost. The request waits for the editor of that note to appear.
import type { EditorView } from '@codemirror/view';

export type FocusAt = 'start' | 'end';

let pending: { path: string; at: FocusAt } | null = null;
let live: { path: string; view: EditorView } | null = null;

/** Puts the cursor at the start or the end of the text and focuses the editor. */
export function focusEditor(view: EditorView, at: FocusAt): void {
  view.dispatch({ selection: { anchor: at === 'end' ? view.state.doc.length : 0 }, scrollIntoView: true });
  view.focus();
}

/** Asks the editor of `path` for the focus: at once when it is shown, else when it appears. */
export function requestEditorFocus(path: string, at: FocusAt): void {
  if (live?.path === path && live.view.dom.isConnected) {
    pending = null;
    focusEditor(live.view, at);
  } else {
    pending = { path, at };
  }
}

/** The note view's editor for `path` appeared; a waiting request for it is served. */
export function editorShown(path: string, view: EditorView): void {
  live = { path, view };
  if (pending?.path !== path) return;
  const at = pending.at;
  pending = null;
  focusEditor(view, at);
}
