// The per-line rules of the editor's decorations, as plain ranges so they can be checked headless.
import type { EditorState } from '@codemirror/state';
import { videoIdOf } from '../api/video';

export type LineDeco =
  | { kind: 'checkbox'; from: number; to: number; checked: boolean; statePos: number }
  | { kind: 'task-done'; from: number; to: number }
  | { kind: 'attrib'; from: number }
  | { kind: 'image'; from: number; to: number; target: string }
  | { kind: 'video'; from: number; to: number; id: string; url: string }
  | { kind: 'link'; from: number; to: number };

const TASK = /^\s*[-*+]\s+\[([ xX])\]\s/;
const ATTRIB_BOLD = /^\*\*\[\[OSSEL\]\]\s+·\s+.+\*\*$/;
const ATTRIB_PLAIN = /^OSSEL\s*:\s+.+$/;
const IMAGE_EMBED = /!\[\[([^\]\n\r]+\.(?:png|jpg|jpeg|gif|webp|svg|avif|bmp))\]\]/gi;
const BARE_LINK = /https?:\/\/[^\s<>"'\])]+/g;

/** Bare links of a text: runs after http(s):// without a final sentence mark. */
export function findBareLinks(text: string): { start: number; end: number; url: string }[] {
  const out: { start: number; end: number; url: string }[] = [];
  for (const m of text.matchAll(BARE_LINK)) {
    const url = m[0].replace(/[.,;!?]+$/, '');
    if (/^https?:\/\/$/i.test(url)) continue;
    out.push({ start: m.index!, end: m.index! + url.length, url });
  }
  return out;
}

/** Decorations of one line, in the order the rules apply. */
export function decorateLine(text: string, from: number): LineDeco[] {
  const out: LineDeco[] = [];
  const task = TASK.exec(text);
  if (task) {
    const checked = task[1] !== ' ';
    const end = from + task[0].length;
    out.push({ kind: 'checkbox', from, to: end, checked, statePos: from + task[0].lastIndexOf('[') + 1 });
    if (checked && end < from + text.length) out.push({ kind: 'task-done', from: end, to: from + text.length });
  } else if (ATTRIB_BOLD.test(text) || ATTRIB_PLAIN.test(text)) {
    out.push({ kind: 'attrib', from });
  }
  const embeds: { from: number; to: number }[] = [];
  for (const m of text.matchAll(IMAGE_EMBED)) {
    const r = { from: from + m.index!, to: from + m.index! + m[0].length };
    embeds.push(r);
    out.push({ kind: 'image', ...r, target: m[1] });
  }
  const id = videoIdOf(text);
  if (id) {
    out.push({ kind: 'video', from, to: from + text.length, id, url: text.trim() });
    return out;
  }
  for (const l of findBareLinks(text)) {
    const r = { from: from + l.start, to: from + l.end };
    if (embeds.some((e) => r.from < e.to && e.from < r.to)) continue;
    out.push({ kind: 'link', ...r });
  }
  return out;
}

/** Decorations of every line touching [from, to). */
export function decorateRange(state: EditorState, from: number, to: number): LineDeco[] {
  const out: LineDeco[] = [];
  let pos = from;
  while (pos <= to) {
    const line = state.doc.lineAt(pos);
    out.push(...decorateLine(line.text, line.from));
    if (line.to >= to || line.number === state.doc.lines) break;
    pos = line.to + 1;
  }
  return out;
}
