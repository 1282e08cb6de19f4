// The vault's note paths as the editor's marks need them: known at once when the page has them,
// else asked for once, and the editor told when they arrive so its marks are drawn again.
import { StateEffect } from '@codemirror/state';
import type { EditorView, ViewUpdate } from '@codemirror/view';
import { servicesOf } from './services';

/** Sent to an editor when the note paths it waited for arrived. */
export const notePathsArrived = StateEffect.define<null>();

const waiting = new WeakSet<EditorView>();

/** The note paths known now, or null; when null, `view` is told once they are here. */
export function notePathsFor(view: EditorView): readonly string[] | null {
  const notes = servicesOf(view.state);
  const known = notes.knownPaths();
  if (known || waiting.has(view)) return known;
  waiting.add(view);
  notes.loadPaths().then(
    () => {
      waiting.delete(view);
      if (view.dom.isConnected) view.dispatch({ effects: notePathsArrived.of(null) });
    },
    (e) => console.warn('[ossel] note list unavailable for the editor:', e),
  );
  return null;
}

/** True when an update brought the note paths. */
export function notePathsCame(u: ViewUpdate): boolean {
  return u.transactions.some((tr) => tr.effects.some((e) => e.is(notePathsArrived)));
}
