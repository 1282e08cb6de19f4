// Full-text and tag search.
import { sidecarGet } from './sidecar';

export type SearchHit = { path: string; snippet: string };
export async function searchNotes(q: string): Promise<SearchHit[]> {
  const r = await sidecarGet<{ results: SearchHit[] }>('/search', { q, limit: '100' });
  return Array.isArray(r.results) ? r.results : [];
}
export async function notesWithTag(tag: string): Promise<string[]> {
  const r = await sidecarGet<{ notes: string[] }>('/search/tags', { tag, limit: '200' });
  return Array.isArray(r.notes) ? r.notes : [];
}
