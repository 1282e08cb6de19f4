// The wikilink picker: suggestions after "[", moved with the arrows, accepted with Tab or Enter.
import type { Extension } from '@codemirror/state';
import { EditorView, ViewPlugin, type KeyBinding, type ViewUpdate } from '@codemirror/view';
import { servicesOf } from './services';
import { pickerQuery, prepareSuggestions, rankSuggestions, type Suggestion } from './picker_rank';

class Picker {
  open = false;
  items: Suggestion[] = [];
  selected = -1;
  anchor = 0;
  // Whether this editor has confirmed the page-wide note list; later brackets use it as it is.
  private checked = false;
  private loading: Promise<void> | null = null;
  private box: HTMLElement;

  private get notes() {
    return servicesOf(this.view.state);
  }

  constructor(readonly view: EditorView) {
    this.box = document.createElement('div');
    this.box.className = 'cm-ossel-picker';
    this.box.setAttribute('role', 'listbox');
    this.box.setAttribute('aria-label', 'wikilink suggestions');
    this.box.style.display = 'none';
    this.box.addEventListener('mousedown', (e) => {
      const row = (e.target as HTMLElement).closest<HTMLElement>('[data-index]');
      e.preventDefault(); // keep the editor's focus
      if (!row) return;
      this.selected = Number(row.dataset.index);
      this.accept();
    });
    view.dom.appendChild(this.box);
    // Ready before the first "[": the list is confirmed and its ranking worked out while the page
    // is idle, so a large vault's first suggestions do not wait for either.
    const whenIdle = window.requestIdleCallback ?? ((f: () => void) => window.setTimeout(f, 300));
    whenIdle(() => {
      if (this.view.dom.isConnected) void this.ensureNotes().then(() => prepareSuggestions(this.notes.knownPaths() ?? [], this.notes.knownAliases()));
    });
  }

  update(u: ViewUpdate) {
    const typedBracket = u.transactions.some((tr) => {
      if (!tr.isUserEvent('input')) return false;
      let found = false;
      tr.changes.iterChanges((_a, _b, _c, _d, text) => {
        if (text.toString().includes('[')) found = true;
      });
      return found;
    });
    if (typedBracket) {
      this.ensureNotes().then(() => this.refresh(true));
    } else if (this.open && (u.docChanged || u.selectionSet)) {
      this.refresh(false);
    }
  }

  private ensureNotes(): Promise<void> {
    if (this.checked && this.notes.knownPaths()) return Promise.resolve();
    if (!this.loading) {
      const run = this.notes.loadPaths().then(
        () => {
          this.checked = true;
        },
        (e) => {
          console.warn('[ossel] note list for the picker failed:', e); // asked again on the next "["
        },
      );
      this.loading = run.finally(() => {
        this.loading = null;
      });
    }
    return this.loading;
  }

  /** Recomputes the picker from the text before the cursor. */
  refresh(mayOpen: boolean) {
    const state = this.view.state;
    const head = state.selection.main.head;
    const line = state.doc.lineAt(head);
    const q = pickerQuery(state.sliceDoc(line.from, head), line.from);
    if (!q) return this.close();
    if (!this.open && !mayOpen) return;
    this.open = true;
    this.anchor = q.anchor;
    const notes = this.notes;
    const next = rankSuggestions(notes.knownPaths() ?? [], q.query, notes.openPath(), notes.knownAliases());
    const same = next.length === this.items.length && next.every((s, i) => s.path === this.items[i].path && s.alias === this.items[i].alias);
    if (!same) {
      this.items = next;
      this.selected = next.length ? 0 : -1;
    }
    this.render();
  }

  close() {
    if (!this.open) return;
    this.open = false;
    this.items = [];
    this.selected = -1;
    this.render();
  }

  /** Moves the selection by `delta`, wrapping around. */
  move(delta: number): boolean {
    if (!this.open || !this.items.length) return false;
    const n = this.items.length;
    this.selected = (this.selected + delta + n) % n;
    this.render();
    return true;
  }

  /** Replaces anchor…cursor with "[[stem]]", or "[[stem|alias]]" for a note offered by its alias. */
  accept(): boolean {
    if (!this.open || this.selected < 0 || !this.items[this.selected]) return false;
    const item = this.items[this.selected];
    const insert = item.alias === undefined ? `[[${item.stem}]]` : `[[${item.stem}|${item.alias}]]`;
    const from = this.anchor;
    const to = this.view.state.selection.main.head;
    this.close();
    this.view.dispatch({ changes: { from, to, insert }, selection: { anchor: from + insert.length }, userEvent: 'input.complete' });
    this.view.focus();
    return true;
  }

  escape(): boolean {
    if (!this.open || !this.items.length) return false;
    this.close();
    return true;
  }

  private render() {
    const box = this.box;
    if (!this.open) {
      box.style.display = 'none';
      box.replaceChildren();
      return;
    }
    box.replaceChildren(
      ...this.items.map((s, i) => {
        const row = document.createElement('div');
        row.className = 'cm-ossel-picker-row';
        row.setAttribute('role', 'option');
        row.setAttribute('aria-selected', String(i === this.selected));
        row.dataset.index = String(i);
        const stem = document.createElement('span');
        stem.className = 'cm-ossel-picker-stem';
        stem.textContent = s.alias ?? s.stem;
        row.append(stem);
        const slash = s.path.lastIndexOf('/');
        // An alias names the note it leads to; a name, its folder.
        const where = s.alias !== undefined ? `\u2192 ${s.stem}` : slash > 0 ? s.path.slice(0, slash) : '';
        if (where) {
          const folder = document.createElement('span');
          folder.className = 'cm-ossel-picker-folder';
          folder.textContent = where;
          row.append(folder);
        }
        return row;
      }),
    );
    box.style.display = this.items.length ? 'flex' : 'none';
    this.view.requestMeasure({
      read: (view) => {
        const c = view.coordsAtPos(this.anchor);
        const r = view.dom.getBoundingClientRect();
        return c ? { left: c.left - r.left, top: c.bottom - r.top + 2 } : null;
      },
      write: (pos) => {
        if (!pos) return;
        box.style.left = `${pos.left}px`;
        box.style.top = `${pos.top}px`;
      },
    });
  }

  destroy() {
    this.box.remove();
  }
}

const pickerPlugin = ViewPlugin.fromClass(Picker);

const withPicker = (f: (p: Picker) => boolean) => (view: EditorView) => {
  const p = view.plugin(pickerPlugin);
  return p ? f(p) : false;
};

/** The picker's keys; they act only while it is open with suggestions. */
export const pickerKeymap: readonly KeyBinding[] = [
  { key: 'ArrowDown', run: withPicker((p) => p.move(1)) },
  { key: 'ArrowUp', run: withPicker((p) => p.move(-1)) },
  { key: 'Tab', run: withPicker((p) => p.accept()) },
  { key: 'Enter', run: withPicker((p) => p.accept()) },
  { key: 'Escape', run: withPicker((p) => p.escape()) },
];

/** The picker's plugin (keys are added by the editor set-up, at the highest precedence). */
export function wikilinkPicker(): Extension {
  return [pickerPlugin];
}
