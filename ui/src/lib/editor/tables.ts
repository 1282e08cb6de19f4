// Markdown tables drawn as tables. A table the cursor or selection touches stays text, so it can
// be edited where it stands; a press on a drawn table puts the cursor into it.
import { StateField, type EditorState, type Extension } from '@codemirror/state';
import { Decoration, EditorView, WidgetType, type DecorationSet } from '@codemirror/view';
import { syntaxTree } from '@codemirror/language';

export type Align = 'left' | 'center' | 'right' | null;
export type TableShape = { head: string[]; align: Align[]; rows: string[][] };
export type TableBlock = TableShape & { from: number; to: number };

/** The cells of one table line: split at "|" not escaped as "\|", outer pipes dropped, trimmed. */
export function tableCells(line: string): string[] {
  let t = line.trim();
  if (t.startsWith('|')) t = t.slice(1);
  if (t.endsWith('|') && !t.endsWith('\\|')) t = t.slice(0, -1);
  const cells: string[] = [];
  let cell = '';
  let code = false;
  for (let i = 0; i < t.length; i++) {
    const c = t[i];
    if (c === '\\' && t[i + 1] === '|') {
      cell += '|';
      i++;
    } else if (c === '`') {
      code = !code;
      cell += c;
    } else if (c === '|' && !code) {
      cells.push(cell.trim());
      cell = '';
    } else {
      cell += c;
    }
  }
  cells.push(cell.trim());
  return cells;
}

/** Reads a table's text (header line, delimiter line, rows); null when it is not one. */
export function parseTable(text: string): TableShape | null {
  const lines = text.split('\n').filter((l) => l.trim() !== '');
  if (lines.length < 2) return null;
  const delim = tableCells(lines[1]);
  if (!delim.every((d) => /^:?-+:?$/.test(d))) return null;
  const align = delim.map((d): Align => (d.startsWith(':') && d.endsWith(':') ? 'center' : d.endsWith(':') ? 'right' : d.startsWith(':') ? 'left' : null));
  const width = align.length;
  const fit = (cells: string[]) => Array.from({ length: width }, (_, i) => cells[i] ?? '');
  return { head: fit(tableCells(lines[0])), align, rows: lines.slice(2).map((l) => fit(tableCells(l))) };
}

// Blocks a table can sit in; every other block is stepped over without reading its inside.
const CONTAINERS = new Set(['Document', 'Blockquote', 'BulletList', 'OrderedList', 'ListItem']);

/** Where the text's tables are, whole lines each. */
export function tableRanges(state: EditorState): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  syntaxTree(state).iterate({
    enter(node) {
      if (node.name === 'Table') out.push({ from: state.doc.lineAt(node.from).from, to: state.doc.lineAt(node.to).to });
      return CONTAINERS.has(node.name);
    },
  });
  return out;
}

/** The tables to draw among `ranges`: those no cursor or selection touches. */
export function tableBlocks(state: EditorState, ranges = tableRanges(state)): TableBlock[] {
  const out: TableBlock[] = [];
  for (const { from, to } of ranges) {
    if (state.selection.ranges.some((r) => r.from <= to && r.to >= from)) continue;
    const shape = parseTable(state.sliceDoc(from, to).replace(/\r/g, ''));
    if (shape) out.push({ ...shape, from, to });
  }
  return out;
}

// Cell text as shown: wiki links by their display text, emphasis marks and code ticks dropped.
function cellText(raw: string): string {
  return raw
    .replace(/\[\[([^\]|]*)\|([^\]]*)\]\]/g, '$2')
    .replace(/\[\[([^\]]*)\]\]/g, '$1')
    .replace(/(\*\*|__|==|~~|`)/g, '');
}

class TableWidget extends WidgetType {
  constructor(readonly shape: TableShape) {
    super();
  }
  eq(o: TableWidget) {
    return JSON.stringify(o.shape) === JSON.stringify(this.shape);
  }
  toDOM(view: EditorView) {
    const wrap = document.createElement('div');
    wrap.className = 'cm-ossel-table';
    const table = document.createElement('table');
    const row = (cells: string[], tag: 'th' | 'td') => {
      const tr = document.createElement('tr');
      cells.forEach((c, i) => {
        const cell = document.createElement(tag);
        cell.textContent = cellText(c);
        if (this.shape.align[i]) cell.style.textAlign = this.shape.align[i]!;
        tr.append(cell);
      });
      return tr;
    };
    const thead = document.createElement('thead');
    thead.append(row(this.shape.head, 'th'));
    const tbody = document.createElement('tbody');
    for (const r of this.shape.rows) tbody.append(row(r, 'td'));
    table.append(thead, tbody);
    wrap.append(table);
    wrap.addEventListener('mousedown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      // Into the table's first line: the table turns back into text to edit.
      view.dispatch({ selection: { anchor: view.posAtDOM(wrap) } });
      view.focus();
    });
    return wrap;
  }
  ignoreEvent() {
    return true;
  }
}

type Tables = { ranges: { from: number; to: number }[]; deco: DecorationSet };

function build(state: EditorState, ranges: { from: number; to: number }[]): Tables {
  const deco = Decoration.set(
    tableBlocks(state, ranges).map((t) =>
      Decoration.replace({ widget: new TableWidget({ head: t.head, align: t.align, rows: t.rows }), block: true }).range(t.from, t.to),
    ),
  );
  return { ranges, deco };
}

// The tree is walked again only when the text or its parse changed; a moved cursor only decides
// again which of the known tables are drawn.
const tableField = StateField.define<Tables>({
  create: (state) => build(state, tableRanges(state)),
  update(cur, tr) {
    if (tr.docChanged || syntaxTree(tr.state) !== syntaxTree(tr.startState)) return build(tr.state, tableRanges(tr.state));
    if (tr.selection && cur.ranges.length) return build(tr.state, cur.ranges);
    return cur;
  },
  provide: (f) => EditorView.decorations.from(f, (t) => t.deco),
});

/** Tables drawn as tables while the cursor is elsewhere. */
export function tables(): Extension {
  return tableField;
}
