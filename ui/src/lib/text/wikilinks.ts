// Wiki links read the way the server reads them (graph, backlinks, rename), so a link opens the
// note the graph draws it to and the backlinks list agrees with what a click opens.
import { stemOf } from './metadata';

/**
 * One `[[target#anchor|display]]` (or `![[…]]` embed): offsets of the whole link, the target's
 * offset and text as written (blanks around it excluded), the heading or "^block" after "#",
 * and the display text after "|" (written "\|" inside a table).
 */
export type WikiLink = {
  from: number;
  to: number;
  targetFrom: number;
  target: string;
  anchor: string;
  display: string;
  embed: boolean;
};

/** A note's aliases by vault path, as the note list gives them. */
export type AliasMap = Readonly<Record<string, readonly string[]>>;

const trimBlanks = (s: string) => s.replace(/^[ \t]+/, '').replace(/[ \t\r]+$/, '');

/** The link whose "[[" is at `at` and "]]" at `close` in `text`, or null when it names no note. */
function linkAt(text: string, at: number, close: number): WikiLink | null {
  const content = text.slice(at + 2, close);
  const embed = at > 0 && text[at - 1] === '!';
  let target = content;
  let display = '';
  const pipe = content.indexOf('|');
  if (pipe >= 0) {
    display = content.slice(pipe + 1);
    target = content.slice(0, pipe);
    if (target.endsWith('\\')) target = target.slice(0, -1); // a table's "\|"
  }
  let anchor = '';
  const hash = target.indexOf('#');
  if (hash >= 0) {
    anchor = trimBlanks(target.slice(hash + 1));
    target = target.slice(0, hash);
  }
  const lead = target.length - target.replace(/^[ \t]+/, '').length;
  const name = trimBlanks(target);
  if (!name) return null;
  return { from: embed ? at - 1 : at, to: close + 2, targetFrom: at + 2 + lead, target: name, anchor, display, embed };
}

/**
 * Byte ranges [from, to) of the text's code: fenced blocks (``` or ~~~, three or more; an unclosed
 * fence runs to the end) and inline code spans (a backtick run up to the next run of the same
 * length within one paragraph).
 */
export function codeRanges(text: string): [number, number][] {
  const out: [number, number][] = [];
  let para = -1; // start of the current paragraph outside fences
  let fence: { ch: string; run: number; from: number } | null = null;
  const flush = (end: number) => {
    if (para >= 0) spans(text, para, end, out);
    para = -1;
  };
  for (let at = 0; at < text.length; ) {
    const nl = text.indexOf('\n', at);
    const end = nl < 0 ? text.length : nl;
    const next = nl < 0 ? text.length : nl + 1;
    const line = text.slice(at, end);
    const m = /^[ \t]*(`{3,}|~{3,})(.*)$/.exec(line.replace(/\r$/, ''));
    if (fence) {
      if (m && m[1][0] === fence.ch && m[1].length >= fence.run && m[2].trim() === '') {
        out.push([fence.from, next]);
        fence = null;
      }
    } else if (m && !(m[1][0] === '`' && m[2].includes('`'))) {
      flush(at);
      fence = { ch: m[1][0], run: m[1].length, from: at };
    } else if (line.trim() === '') {
      flush(at);
    } else if (para < 0) {
      para = at;
    }
    at = next;
  }
  if (fence) out.push([fence.from, text.length]);
  else flush(text.length);
  return out.sort((a, b) => a[0] - b[0]);
}

function spans(text: string, begin: number, end: number, out: [number, number][]) {
  let i = begin;
  while (i < end) {
    const open = text.indexOf('`', i);
    if (open < 0 || open >= end) return;
    let n = 0;
    while (open + n < end && text[open + n] === '`') n++;
    let close = open + n;
    let found = -1;
    while (close < end) {
      close = text.indexOf('`', close);
      if (close < 0 || close >= end) break;
      let m = 0;
      while (close + m < end && text[close + m] === '`') m++;
      if (m === n) {
        found = close;
        break;
      }
      close += m;
    }
    if (found >= 0) {
      out.push([open, found + n]);
      i = found + n;
    } else {
      i = open + n;
    }
  }
}

/**
 * The links of a text, left to right: never across lines, never inside code (pass the text's
 * code ranges when they are known some other way), "[[#Heading]]" within the note left out.
 */
export function readLinks(text: string, code: readonly (readonly [number, number])[] = codeRanges(text)): WikiLink[] {
  const out: WikiLink[] = [];
  let c = 0;
  let at = text.indexOf('[[');
  while (at >= 0) {
    let lineEnd = text.indexOf('\n', at);
    if (lineEnd < 0) lineEnd = text.length;
    const close = text.indexOf(']]', at + 2);
    if (close < 0 || close > lineEnd) {
      at = text.indexOf('[[', lineEnd);
      continue;
    }
    const inner = text.lastIndexOf('[[', close - 1);
    if (inner > at) {
      at = inner; // "[[a [[b]]": the inner one opens the link
      continue;
    }
    const next = text.indexOf('[[', close + 2);
    while (c < code.length && code[c][1] <= at) c++;
    const inCode = c < code.length && code[c][0] <= at;
    if (!inCode && !text.slice(at + 2, close).includes(']')) {
      const link = linkAt(text, at, close);
      if (link) out.push(link);
    }
    at = next;
  }
  return out;
}

/** The wiki links of one line (inline code spans aside), left to right; embeds are not links here. */
export function wikiLinksIn(line: string): WikiLink[] {
  return readLinks(line).filter((l) => !l.embed);
}

/** The note name a target names: its last path segment, without a "#…" anchor or a final ".md". */
export function linkKey(target: string): string {
  let t = target;
  const hash = t.indexOf('#');
  if (hash >= 0) t = t.slice(0, hash);
  return trimBlanks(stemOf(trimBlanks(t)));
}

/** Letter case aside, as far as the page can: "Straße" and "STRASSE" read the same. */
export function foldName(s: string): string {
  return s.toUpperCase().toLowerCase();
}

function withoutMd(p: string): string {
  return p.toLowerCase().endsWith('.md') ? p.slice(0, -3) : p;
}

/** True when a target written with folders spells the end of the vault path, letter case aside. */
export function pathSpells(path: string, target: string): boolean {
  let tail = foldName(withoutMd(trimBlanks(target)));
  while (tail.startsWith('/')) tail = tail.slice(1);
  const p = foldName(withoutMd(path));
  return tail !== '' && (p === tail || (p.endsWith(tail) && p[p.length - tail.length - 1] === '/'));
}

function shortest(paths: readonly string[], keep: (p: string) => boolean): string | null {
  let best: string | null = null;
  let bestLength = 0;
  for (const p of paths) {
    if (!keep(p)) continue;
    const length = [...p].length;
    if (best === null || length < bestLength) {
      best = p;
      bestLength = length;
    }
  }
  return best;
}

/**
 * The vault path a link target opens: with folders spelled, the notes whose path ends with them;
 * then the notes with that name (letter case as written first, then ignoring it); then a note
 * listing the name among its aliases. The shortest path wins, the first listed on a tie.
 */
export function resolveLink(target: string, paths: readonly string[], aliases: AliasMap = {}): string | null {
  const name = linkKey(target);
  if (!name) return null;
  const folded = foldName(name);
  let t = target;
  if (t.includes('#')) t = t.slice(0, t.indexOf('#'));
  if (t.includes('/')) {
    const spelled = shortest(paths, (p) => pathSpells(p, t));
    if (spelled) return spelled;
  }
  return (
    shortest(paths, (p) => stemOf(p) === name) ??
    shortest(paths, (p) => foldName(stemOf(p)) === folded) ??
    shortest(
      paths.filter((p) => p in aliases),
      (p) => aliases[p].some((a) => foldName(a.trim()) === folded),
    )
  );
}

/** Where a note created for a missing link goes: the name at the vault root, as the graph places it. */
export function newNotePathFor(target: string): string | null {
  const key = linkKey(target);
  return key ? `${key}.md` : null;
}
