// Where the typing goes after a note is created or opened on purpose: its editor gets the focus,
// so no typed key is lost. The request waits for the editor of that note to appear.
import type { EditorView } from '@codemirror/view';

export type FocusAt = 'start' | 'end';

/** Puts the cursor at the start or the end of the text and focuses the editor. */
export function focusEditor(view: EditorView, at: FocusAt): void {
  view.dispatch({ selection: { anchor: at === 'end' ? view.state.doc.length : 0 }, scrollIntoView: true });
  view.focus();
}

export class EditorFocus {
  private pending: { path: string; at: FocusAt } | null = null;
  private live: { path: string; view: EditorView } | null = null;

  /** Asks the editor of `path` for the focus: at once when it is shown, else when it appears. */
  request(path: string, at: FocusAt): void {
    if (this.live?.path === path && this.live.view.dom.isConnected) {
      this.pending = null;
      focusEditor(this.live.view, at);
    } else {
      this.pending = { path, at };
    }
  }

  /** The note view's editor for `path` appeared; a waiting request for it is served. */
  shown(path: string, view: EditorView): void {
    this.live = { path, view };
    if (this.pending?.path !== path) return;
    const at = this.pending.at;
    this.pending = null;
    focusEditor(view, at);
  }
}

/** The page's one focus hand-over. */
export const editorFocus = new EditorFocus();
