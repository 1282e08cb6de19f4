// Full-text and tag search.
import { sidecarGet } from './sidecar';

/** One hit; `conflict_of` names the note a sync tool's conflict copy belongs to. */
export type SearchHit = { path: string; snippet: string; conflict_of?: string };
/** Full-text search, at most `limit` hits; `allWords` finds notes holding every word of `q` in any order. */
export async function searchNotes(q: string, allWords = false, limit = 100): Promise<SearchHit[]> {
  const params: Record<string, string> = { q, limit: String(limit) };
  if (allWords) params.all_words = '1';
  const r = await sidecarGet<{ results: SearchHit[] }>('/search', params);
  return Array.isArray(r.results) ? r.results : [];
}
/** Every tag with the number of notes carrying it, as the server orders them. */
export async function listTags(): Promise<{ tag: string; count: number }[]> {
  const r = await sidecarGet<{ tags: [string, number][] }>('/tags');
  return Array.isArray(r.tags) ? r.tags.map(([tag, count]) => ({ tag, count })) : [];
}
export async function notesWithTag(tag: string): Promise<string[]> {
  const r = await sidecarGet<{ notes: string[] }>('/search/tags', { tag, limit: '200' });
  return Array.isArray(r.notes) ? r.notes : [];
}
