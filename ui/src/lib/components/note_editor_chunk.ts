// The editor (CodeMirror and its extensions) ships in its own chunk: the first view does not need it.
import type { Component } from 'svelte';
import type { EditorView } from '@codemirror/view';

type EditorProps = { doc: string; onChange?: (text: string) => void; onReady?: (view: EditorView) => void; readOnly?: boolean };

let loading: Promise<Component<EditorProps>> | null = null;

/** Loads the note editor component once. */
export function loadNoteEditor(): Promise<Component<EditorProps>> {
  loading ??= import('./NoteEditor.svelte').then((m) => m.default as Component<EditorProps>);
  return loading;
}
