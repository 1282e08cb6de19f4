// Every extension of the note editor, in key-precedence order.
import { Annotation, Prec, type Extension } from '@codemirror/state';
import { EditorView, keymap } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { markdown } from '@codemirror/lang-markdown';
import { Strikethrough, Table } from '@lezer/markdown';
import { osselLook } from './look';
import { hiddenMarkup } from './hidden_markup';
import { lineDecorations } from './line_decorations';
import { pointerActions } from './pointer';
import { wikiLinks } from './wikilinks';
import { listMarks } from './list_marks';
import { checkboxKeymap } from './checkbox_shortcut';
import { formattingKeymap } from './formatting';
import { pickerKeymap, wikilinkPicker } from './picker';
import { imagePasteDrop } from './media_drop';
import { listIndentKeymap } from './list_indent';
import { MergeMarkers } from './merge_markers';
import { tables } from './tables';
import { callouts } from './callouts';
import { highlights } from './highlights';
import { noteEmbeds } from './note_embeds';
import { editorServices, type EditorServices } from './services';

/** Marks a transaction that replaced the text from outside (not reported through onChange). */
export const externalChange = Annotation.define<boolean>();

/** `services`: what the extensions reach the app through (none: an empty vault with nothing behind it). */
export type EditorOptions = { onChange?: (text: string) => void; services?: EditorServices };

/** The extensions of a note editor. */
export function noteEditorExtensions(opts: EditorOptions): Extension[] {
  const onChange = opts.onChange;
  return [
    opts.services ? editorServices.of(opts.services) : [],
    Prec.highest(keymap.of(pickerKeymap)),
    markdown({ extensions: [Strikethrough, Table, MergeMarkers] }),
    osselLook(),
    hiddenMarkup(),
    lineDecorations(),
    wikiLinks(),
    listMarks(),
    tables(),
    callouts(),
    highlights(),
    noteEmbeds(),
    pointerActions(),
    wikilinkPicker(),
    keymap.of(formattingKeymap),
    keymap.of(listIndentKeymap),
    history(),
    keymap.of([...defaultKeymap, ...historyKeymap, ...checkboxKeymap]),
    imagePasteDrop(),
    EditorView.updateListener.of((u) => {
      if (!onChange || !u.docChanged) return;
      if (u.transactions.some((tr) => tr.annotation(externalChange))) return;
      onChange(u.state.doc.toString());
    }),
  ];
}
