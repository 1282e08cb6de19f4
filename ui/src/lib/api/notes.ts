// Requests about single notes: read, change check, save, rename, privacy, export, delete, backlinks and the list of all notes.
import { HttpError, sidecarGet, sidecarPeekTagged, sidecarPost, sidecarSend, type Peeked } from './sidecar';

/** A note that is not valid UTF-8 comes with `read_only` and a `notice`: its bad bytes are shown as U+FFFD. */
export type NoteReply = { path: string; content: string; read_only?: boolean; notice?: string };

/** GET /note (retried while the server starts). */
export function getNote(path: string): Promise<NoteReply> {
  return sidecarGet<NoteReply>('/note', { path });
}

export type Backlink = { path: string; line: string };

/** GET /note/backlinks: the notes linking to `path`, with the line around each link. */
export async function getBacklinks(path: string): Promise<Backlink[]> {
  const r = await sidecarGet<{ backlinks: Backlink[] }>('/note/backlinks', { path });
  return Array.isArray(r.backlinks) ? r.backlinks : [];
}

/** The version tag of a note's text: the quoted SHA-256 the server sends as its ETag. */
export const noteTag = (sha256: string): string => `"${sha256}"`;

/** GET /note once, for the open-note change check: a bodiless 304 while `tag` is still current. */
export function peekNote(path: string, tag: string | null): Promise<Peeked<NoteReply>> {
  return sidecarPeekTagged<NoteReply>('/note', { path }, tag);
}

/** The server's refusal of a save whose base no longer matches the note on disk. */
export type SaveConflict = { content: string; base: string };

/**
 * What a conflict-safe write answers: written (with `historyPaused`, the reason, when the server
 * could not keep the replaced text as a version), or refused because the note changed meanwhile.
 */
export type SaveResult = { ok: true; historyPaused?: string } | { ok: false; conflict: SaveConflict };

/** Awaits a conflict-safe write: a 409 reply carrying the note's text is the conflict, any other failure is thrown. */
export async function conflictSafe(write: Promise<unknown>): Promise<SaveResult> {
  try {
    const reply = (await write) as { history_paused?: unknown } | null;
    const paused = reply?.history_paused;
    return typeof paused === 'string' ? { ok: true, historyPaused: paused } : { ok: true };
  } catch (e) {
    const body = (e instanceof HttpError && e.status === 409 ? (e.body ?? {}) : {}) as { content?: unknown; base?: unknown };
    if (typeof body.content !== 'string') throw e;
    return { ok: false, conflict: { content: body.content, base: String(body.base ?? '') } };
  }
}

/** POST /note/save; with `base` the server refuses with 409 when the note changed meanwhile. */
export function saveNote(path: string, content: string, base?: string): Promise<SaveResult> {
  return conflictSafe(sidecarSend('POST', '/note/save', base === undefined ? { path, content } : { path, content, base }));
}

/** POST /note/rename; answers the new vault path. */
export async function renameNote(path: string, newName: string): Promise<string> {
  const r = await sidecarSend<{ path: string }>('POST', '/note/rename', { path, new_name: newName });
  return r.path;
}

/** POST /note/privacy. */
export function setPrivacy(path: string, value: 'locked' | 'sharable'): Promise<unknown> {
  return sidecarPost('/note/privacy', { path, value });
}

/** POST /note/export-pdf; answers the PDF's vault path. */
export async function exportPdf(path: string): Promise<string> {
  const r = await sidecarPost<{ path: string }>('/note/export-pdf', { path });
  return r.path;
}

/** GET /notes once, naming the listing the page holds: a bodiless 304 while it is still current. */
export async function peekNotes(tag: string | null): Promise<Peeked<string[]>> {
  const r = await sidecarPeekTagged<{ notes: string[] }>('/notes', {}, tag);
  if (!r.changed) return r;
  return { changed: true, body: Array.isArray(r.body.notes) ? r.body.notes : [], tag: r.tag };
}

/** DELETE /note. */
export const deleteNote = (path: string): Promise<unknown> => sidecarSend('DELETE', '/note', undefined, { path });
