// "![[Note]]" drawn as a box showing that note's text (an image embed stays an image). A cursor
// touching the embed shows its text to edit; a press on the box's name opens the note.
import type { EditorState, Extension } from '@codemirror/state';
import { RangeSetBuilder } from '@codemirror/state';
import { Decoration, EditorView, WidgetType, type DecorationSet } from '@codemirror/view';
import { errorText } from '../api/sidecar';
import { splitNote } from '../text/note_parts';
import { linkKey, resolveLink } from '../text/wikilinks';
import { decorationPlugin, eachVisibleLine } from './decoration_plugin';
import { notePathsCame, notePathsFor } from './note_names';
import { servicesOf, type EditorServices } from './services';

const EMBED = /!\[\[([^\]\n]+?)\]\]/g;
const IMAGE = /\.(?:png|jpg|jpeg|gif|webp|svg|avif|bmp)$/i;
// How much of the embedded note is shown.
const MAX_CHARS = 4000;

/** The note embeds of one line that no cursor touches: their ranges and the note they name. */
export function noteEmbedRanges(state: EditorState, lineFrom: number, text: string): { from: number; to: number; target: string }[] {
  const out: { from: number; to: number; target: string }[] = [];
  for (const m of text.matchAll(EMBED)) {
    const target = m[1].split('|')[0].split('#')[0].trim();
    if (!target || IMAGE.test(target)) continue;
    const from = lineFrom + m.index!;
    const to = from + m[0].length;
    if (state.selection.ranges.some((r) => r.from <= to && r.to >= from)) continue;
    out.push({ from, to, target });
  }
  return out;
}

class NoteEmbedWidget extends WidgetType {
  constructor(readonly target: string, readonly path: string | null, readonly notes: EditorServices) {
    super();
  }
  eq(o: NoteEmbedWidget) {
    return o.target === this.target && o.path === this.path && o.notes === this.notes;
  }
  toDOM() {
    const box = document.createElement('span');
    box.className = this.path ? 'cm-ossel-embed' : 'cm-ossel-embed missing';
    const name = document.createElement('span');
    name.className = 'cm-ossel-embed-name';
    name.textContent = linkKey(this.target);
    name.title = 'open the note';
    name.addEventListener('mousedown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      void this.notes.follow(this.target, '');
    });
    const body = document.createElement('span');
    body.className = 'cm-ossel-embed-text';
    box.append(name, body);
    if (!this.path) {
      body.textContent = 'no such note';
      return box;
    }
    body.textContent = 'loading…';
    this.notes.readNote(this.path).then(
      (content) => {
        const text = splitNote(content).body.trim();
        body.textContent = text.length > MAX_CHARS ? text.slice(0, MAX_CHARS) + '…' : text;
      },
      (e) => (body.textContent = errorText(e)),
    );
    return box;
  }
  ignoreEvent() {
    return true;
  }
}

function build(view: EditorView): DecorationSet {
  const b = new RangeSetBuilder<Decoration>();
  const paths = notePathsFor(view);
  // Until the note list is here an embed stays text: nothing is fetched for a name not yet resolved.
  if (!paths) return b.finish();
  const notes = servicesOf(view.state);
  eachVisibleLine(view, (line) => {
    for (const r of noteEmbedRanges(view.state, line.from, line.text)) {
      b.add(r.from, r.to, Decoration.replace({ widget: new NoteEmbedWidget(r.target, resolveLink(r.target, paths), notes) }));
    }
  });
  return b.finish();
}

/** Note embeds over the visible lines. */
export function noteEmbeds(): Extension {
  return decorationPlugin(build, (u) => u.docChanged || u.viewportChanged || u.selectionSet || notePathsCame(u));
}
