// Search snippets cut to open near the first hit, with every occurrence of the query marked.

export type SnippetPart = { text: string; hit: boolean };

/** What a query looks for: the trimmed query as one piece, or in all-words mode each distinct word. */
export function searchTerms(query: string, allWords: boolean): string[] {
  const q = query.trim();
  if (!q) return [];
  if (!allWords) return [q];
  const seen = new Set<string>();
  return q.split(/\s+/).filter((w) => {
    const k = w.toLowerCase();
    if (seen.has(k)) return false;
    seen.add(k);
    return true;
  });
}

const ELLIPSIS = '\u2026';

/**
 * The snippet split into plain and marked parts. Terms are found literally and without regard to
 * case; at any place the longest term wins. When the first hit lies more than `lead` characters in,
 * the text before it is cut at a word boundary and "…" put in front, so the hit shows on the first
 * line of a clamped row. Text whose lower-case form changes length is shown whole and unmarked.
 */
export function focusSnippet(snippet: string, terms: readonly string[], lead = 40): SnippetPart[] {
  const lower = snippet.toLowerCase();
  const wanted = terms.map((t) => t.toLowerCase()).filter((t) => t.length > 0);
  if (!wanted.length || lower.length !== snippet.length) return snippet ? [{ text: snippet, hit: false }] : [];
  const hits: [number, number][] = [];
  for (let i = 0; i < lower.length; ) {
    let best = 0;
    for (const t of wanted) if (t.length > best && lower.startsWith(t, i)) best = t.length;
    if (best) {
      hits.push([i, i + best]);
      i += best;
    } else i++;
  }
  let start = 0;
  if (hits.length && hits[0][0] > lead) {
    const first = hits[0][0];
    start = first - lead;
    // Start at the next word so no word is shown cut; a long unbroken run is cut where it falls.
    const space = snippet.slice(start, first).search(/\s/);
    if (space >= 0) start += space;
    while (start < first && /\s/.test(snippet[start])) start++;
  }
  const parts: SnippetPart[] = [];
  if (start > 0) parts.push({ text: ELLIPSIS, hit: false });
  let at = start;
  for (const [b, e] of hits) {
    if (b > at) parts.push({ text: snippet.slice(at, b), hit: false });
    parts.push({ text: snippet.slice(b, e), hit: true });
    at = e;
  }
  if (at < snippet.length) parts.push({ text: snippet.slice(at), hit: false });
  // Neighbouring plain parts read as one (the ellipsis and the text after it).
  return parts.reduce<SnippetPart[]>((out, p) => {
    const last = out[out.length - 1];
    if (last && !last.hit && !p.hit) last.text += p.text;
    else out.push({ ...p });
    return out;
  }, []);
}
