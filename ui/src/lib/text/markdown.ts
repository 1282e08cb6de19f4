// Assistant replies as markup. `marked` only splits the text into tokens; the HTML is written here
// from those tokens with a fixed set of tags, every text escaped, no attribute taken from the
// reply except a link address that passed the scheme check. Raw HTML in a reply shows as text.
import { Lexer, type Token, type Tokens } from 'marked';

const LINK_SCHEMES = new Set(['http:', 'https:', 'mailto:']);

/** Escapes text for element content and quoted attribute values. */
export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

/** The address when it is an absolute http, https or mailto address; null otherwise. */
export function safeLinkUrl(href: string): string | null {
  let url: URL;
  try {
    // The URL parser drops the tabs and line breaks that "java\tscript:" hides behind.
    url = new URL(href.trim());
  } catch {
    return null;
  }
  return LINK_SCHEMES.has(url.protocol) ? url.href : null;
}

function inline(tokens: Token[] | undefined): string {
  return (tokens ?? []).map(inlineToken).join('');
}

function inlineToken(t: Token): string {
  switch (t.type) {
    case 'text': {
      const tt = t as Tokens.Text;
      return tt.tokens?.length ? inline(tt.tokens) : escapeHtml(tt.text);
    }
    case 'escape':
      return escapeHtml((t as Tokens.Escape).text);
    case 'strong':
      return `<strong>${inline((t as Tokens.Strong).tokens)}</strong>`;
    case 'em':
      return `<em>${inline((t as Tokens.Em).tokens)}</em>`;
    case 'del':
      return `<del>${inline((t as Tokens.Del).tokens)}</del>`;
    case 'codespan':
      return `<code>${escapeHtml((t as Tokens.Codespan).text)}</code>`;
    case 'br':
      return '<br>';
    case 'link': {
      const l = t as Tokens.Link;
      const label = inline(l.tokens);
      const url = safeLinkUrl(l.href);
      return url ? `<a href="${escapeHtml(url)}" class="md-link">${label}</a>` : label;
    }
    case 'image': {
      // No remote pictures in the chat: an image becomes a link to it, or its description.
      const im = t as Tokens.Image;
      const url = safeLinkUrl(im.href);
      const label = escapeHtml(im.text || im.href);
      return url ? `<a href="${escapeHtml(url)}" class="md-link">${label}</a>` : label;
    }
    case 'checkbox':
      return (t as { checked?: boolean }).checked ? '☑ ' : '☐ ';
    default:
      // Raw HTML and anything unknown shows as the text it was.
      return escapeHtml('raw' in t ? String(t.raw) : '');
  }
}

function block(tokens: Token[]): string {
  return tokens.map(blockToken).join('');
}

function listItem(item: Tokens.ListItem): string {
  const box = item.task ? (item.checked ? '☑ ' : '☐ ') : '';
  // Tight items hold bare text tokens; loose ones hold paragraphs.
  const body = item.tokens
    .map((t) => (t.type === 'text' ? inlineToken(t) : t.type === 'checkbox' ? '' : blockToken(t)))
    .join('');
  return `<li>${box}${body}</li>`;
}

function cellAlign(align: string | null | undefined): string {
  return align === 'center' || align === 'right' || align === 'left' ? ` class="al-${align}"` : '';
}

function blockToken(t: Token): string {
  switch (t.type) {
    case 'space':
    case 'def':
      return '';
    case 'heading': {
      const h = t as Tokens.Heading;
      const level = Math.min(Math.max(h.depth, 1), 6);
      return `<h${level}>${inline(h.tokens)}</h${level}>`;
    }
    case 'paragraph':
      return `<p>${inline((t as Tokens.Paragraph).tokens)}</p>`;
    case 'text':
      return `<p>${inlineToken(t)}</p>`;
    case 'code': {
      const c = t as Tokens.Code;
      const lang = c.lang ? `<span class="md-lang">${escapeHtml(c.lang.split(/\s/)[0])}</span>` : '';
      return (
        `<div class="md-code">${lang}<button type="button" class="md-copy" aria-label="copy code">copy</button>` +
        `<pre><code>${escapeHtml(c.text)}</code></pre></div>`
      );
    }
    case 'blockquote':
      return `<blockquote>${block((t as Tokens.Blockquote).tokens)}</blockquote>`;
    case 'hr':
      return '<hr>';
    case 'list': {
      const l = t as Tokens.List;
      const items = l.items.map(listItem).join('');
      if (!l.ordered) return `<ul>${items}</ul>`;
      const start = typeof l.start === 'number' && l.start !== 1 ? ` start="${Math.trunc(l.start)}"` : '';
      return `<ol${start}>${items}</ol>`;
    }
    case 'table': {
      const tb = t as Tokens.Table;
      const head = tb.header.map((c) => `<th${cellAlign(c.align)}>${inline(c.tokens)}</th>`).join('');
      const rows = tb.rows
        .map((r) => `<tr>${r.map((c) => `<td${cellAlign(c.align)}>${inline(c.tokens)}</td>`).join('')}</tr>`)
        .join('');
      return `<div class="md-table"><table><thead><tr>${head}</tr></thead><tbody>${rows}</tbody></table></div>`;
    }
    default:
      // Raw HTML blocks and anything unknown: shown as text.
      return `<p>${escapeHtml('raw' in t ? String(t.raw) : '')}</p>`;
  }
}

/** The markup of one assistant reply. */
export function renderMarkdown(text: string): string {
  return block(Lexer.lex(text, { gfm: true, breaks: true }));
}

/**
 * The markup of a reply that is still arriving. Text up to the last blank line outside a code
 * fence is complete: it is rendered once and kept, so each new fragment re-renders only the tail.
 */
export class StreamingMarkdown {
  private head = '';
  private headHtml = '';

  render(text: string): string {
    const cut = completeBlocksEnd(text);
    const head = text.slice(0, cut);
    if (head !== this.head) {
      this.head = head;
      this.headHtml = head ? renderMarkdown(head) : '';
    }
    return this.headHtml + renderMarkdown(text.slice(cut));
  }
}

/** Where the last complete block ends: after the last blank line that is not inside a code fence. */
export function completeBlocksEnd(text: string): number {
  let inFence = false;
  let end = 0;
  let at = 0;
  for (const line of text.split('\n')) {
    const next = at + line.length + 1;
    if (/^\s{0,3}(```|~~~)/.test(line)) inFence = !inFence;
    else if (!inFence && line.trim() === '' && next <= text.length) end = next;
    at = next;
  }
  return end;
}
