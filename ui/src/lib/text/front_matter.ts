// YAML front matter as other markdown tools write it: a block fenced by "---" lines at the very
// top of a note. The block is kept byte-exact; only a key that is written changes its own line.

export type FrontMatter = {
  /** Opening fence through the closing fence and its line end, exactly as in the note. */
  block: string;
  /** The lines between the fences, each with its own line end. */
  inner: string;
  /** Everything after the block. */
  body: string;
  /** The opening fence's line end. */
  eol: '\n' | '\r\n';
};

const BOM = '\uFEFF';

type Line = { content: string; start: number; next: number };

/** The lines of a text with their offsets; `content` has no line end. */
function linesOf(text: string): Line[] {
  const out: Line[] = [];
  let at = 0;
  while (at < text.length) {
    const nl = text.indexOf('\n', at);
    const end = nl < 0 ? text.length : nl;
    let content = text.slice(at, end);
    if (content.endsWith('\r')) content = content.slice(0, -1);
    const next = nl < 0 ? text.length : nl + 1;
    out.push({ content, start: at, next });
    at = next;
  }
  return out;
}

function isFence(content: string, closing: boolean): boolean {
  const t = content.replace(/[ \t]+$/, '').replace(/^[ \t]+/, '');
  return t === '---' || (closing && t === '...');
}

/** Splits a note into its front-matter block and body; null when it has none. */
export function splitFrontMatter(text: string): FrontMatter | null {
  const open = text.startsWith(BOM) ? 1 : 0;
  if (!text.startsWith('---', open)) return null;
  const nl = text.indexOf('\n', open);
  if (nl < 0 || !isFence(text.slice(open, nl).replace(/\r$/, ''), false)) return null;
  const eol = text[nl - 1] === '\r' ? '\r\n' : '\n';
  const innerStart = nl + 1;
  for (const l of linesOf(text.slice(innerStart))) {
    if (isFence(l.content, true)) {
      return {
        block: text.slice(0, innerStart + l.next),
        inner: text.slice(innerStart, innerStart + l.start),
        body: text.slice(innerStart + l.next),
        eol,
      };
    }
  }
  return null;
}

/** The value after "key:" when `content` is a top-level line of that key (letter case ignored). */
function keyValue(content: string, key: string): string | null {
  const m = /^([A-Za-z0-9_-]+)[ \t]*:(?:[ \t]+(.*))?$/.exec(content);
  if (!m || m[1].toLowerCase() !== key.toLowerCase()) return null;
  return (m[2] ?? '').trim();
}

function unquote(s: string): string | null {
  if (s.length < 2 || (s[0] !== '"' && s[0] !== "'") || s[s.length - 1] !== s[0]) return null;
  const inner = s.slice(1, -1);
  return s[0] === "'" ? inner.replace(/''/g, "'") : inner.replace(/\\(.)/g, '$1');
}

function dropComment(s: string): string {
  const at = s.search(/[ \t]#/);
  return at < 0 ? s : s.slice(0, at).trim();
}

/** A top-level key's scalar value, quotes removed and a trailing comment dropped; null when absent. */
export function frontMatterValue(fm: FrontMatter, key: string): string | null {
  for (const l of linesOf(fm.inner)) {
    const v = keyValue(l.content, key);
    if (v === null) continue;
    return unquote(v) ?? dropComment(v);
  }
  return null;
}

/** The note's privacy from its front matter: "locked" for a locking value, null when unset. */
export function frontMatterPrivacy(fm: FrontMatter): 'locked' | 'sharable' | null {
  const privacy = frontMatterValue(fm, 'privacy');
  if (privacy !== null) return ['locked', 'private', 'true', 'yes', '1'].includes(privacy.toLowerCase()) ? 'locked' : 'sharable';
  const legacy = frontMatterValue(fm, 'private');
  if (legacy !== null) return ['true', 'yes', '1'].includes(legacy.toLowerCase()) ? 'locked' : 'sharable';
  return null;
}

function splitOutsideQuotes(s: string, seps: RegExp): string[] {
  const parts: string[] = [];
  let quote = '';
  let start = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s[i];
    if (quote) {
      if (c === quote) quote = '';
    } else if ((c === '"' || c === "'") && s.slice(start, i).trim() === '') {
      quote = c;
    } else if (seps.test(c)) {
      parts.push(s.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(s.slice(start));
  return parts;
}

function tagItem(raw: string): string | null {
  const t = raw.trim();
  if (t === '' || t === '~' || t === 'null') return null;
  const q = unquote(t);
  const name = (q ?? t).replace(/^#+/, '');
  if (name === '' || /\s/.test(name) || /^[0-9]+$/.test(name)) return null;
  return name;
}

/** The tag names (without "#") the block's "tags:" (or "tag:") key lists, in any of its forms. */
export function frontMatterTags(fm: FrontMatter): string[] {
  const lines = linesOf(fm.inner);
  for (let i = 0; i < lines.length; i++) {
    const v = keyValue(lines[i].content, 'tags') ?? keyValue(lines[i].content, 'tag');
    if (v === null) continue;
    let items: string[] = [];
    if (v.startsWith('[')) {
      let flow = v.slice(1);
      while (!flow.includes(']') && i + 1 < lines.length) flow += ' ' + lines[++i].content;
      items = splitOutsideQuotes(flow.slice(0, flow.includes(']') ? flow.indexOf(']') : undefined), /,/);
    } else if (v !== '') {
      items = splitOutsideQuotes(unquote(v) ?? v, /[,\s]/);
    } else {
      for (let j = i + 1; j < lines.length; j++) {
        const t = lines[j].content.trim();
        if (t === '' || t.startsWith('#')) continue;
        const m = /^-(?:[ \t]+(.*))?$/.exec(t);
        if (!m) break;
        items.push(m[1] ?? '');
      }
    }
    return items.map(tagItem).filter((n): n is string => n !== null);
  }
  return [];
}

/**
 * The note with `key: value` written into its front matter: the first top-level line of that key
 * is replaced (its line end kept), else the line goes in right above the closing fence with the
 * block's line end. Every other byte stays as it was. Null when the note has no front matter.
 */
export function withFrontMatterKey(text: string, key: string, value: string): string | null {
  const fm = splitFrontMatter(text);
  if (!fm) return null;
  const line = `${key}: ${value}`;
  const innerStart = fm.block.indexOf('\n') + 1;
  for (const l of linesOf(fm.inner)) {
    if (keyValue(l.content, key) === null) continue;
    const from = innerStart + l.start;
    return text.slice(0, from) + line + text.slice(from + l.content.length);
  }
  const closeAt = innerStart + fm.inner.length;
  return text.slice(0, closeAt) + line + fm.eol + text.slice(closeAt);
}

/** `value` as a YAML scalar: plain when it reads back the same, else double-quoted. */
export function yamlScalar(value: string): string {
  const plain =
    value !== '' &&
    value === value.trim() &&
    !/^[-?:,[\]{}#&*!|>'"%@`]/.test(value) &&
    !/: |:$| #/.test(value) &&
    !/^(?:true|false|yes|no|null|~)$/i.test(value);
  return plain ? value : JSON.stringify(value);
}

/** The top-level "key: value" lines of a block whose value is one line of text (no list, no map). */
export function scalarLines(fm: FrontMatter): { line: number; key: string; value: string }[] {
  const out: { line: number; key: string; value: string }[] = [];
  linesOf(fm.inner).forEach((l, line) => {
    const m = /^([A-Za-z0-9_-]+)[ \t]*:[ \t]+(\S.*)$/.exec(l.content);
    if (!m || /^[[{|>&*!]/.test(m[2])) return;
    const value = frontMatterValue(fm, m[1]);
    if (value !== null) out.push({ line, key: m[1], value });
  });
  return out;
}
