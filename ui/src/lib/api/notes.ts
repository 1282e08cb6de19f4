// Requests about single notes: read, change check, save, rename, privacy, export, delete, backlinks and the list of all notes.
import { HttpError, sidecarGet, sidecarPeekTagged, sidecarPost, sidecarSend, type Peeked } from './sidecar';

/** A sync tool's conflict copy of a note; `modified` is local "YYYY-MM-DDTHH:MM:SS". */
export type NoteCopy = { path: string; modified: string };

/** A note that is not valid UTF-8 comes with `read_only` and a `notice`: its bad bytes are shown as U+FFFD. */
export type NoteReply = { path: string; content: string; conflicts?: NoteCopy[]; read_only?: boolean; notice?: string };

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

/** The server's refusal of a save whose base no longer matches the note on disk; `missing` when the note is gone. */
export type SaveConflict = { content: string; base: string; missing: boolean };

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
    const body = (e instanceof HttpError && e.status === 409 ? (e.body ?? {}) : {}) as { content?: unknown; base?: unknown; missing?: unknown };
    if (typeof body.content !== 'string') throw e;
    return { ok: false, conflict: { content: body.content, base: String(body.base ?? ''), missing: body.missing === true } };
  }
}

/** POST /note/save; with `base` the server refuses with 409 when the note changed meanwhile. */
export function saveNote(path: string, content: string, base?: string): Promise<SaveResult> {
  return conflictSafe(sidecarSend('POST', '/note/save', base === undefined ? { path, content } : { path, content, base }));
}

/** POST /note/rename; answers the new vault path and how many notes had their links to it rewritten. */
export async function renameNote(path: string, newName: string): Promise<{ path: string; relinked: number }> {
  const r = await sidecarSend<{ path: string; relinked_notes?: number }>('POST', '/note/rename', { path, new_name: newName });
  return { path: r.path, relinked: typeof r.relinked_notes === 'number' ? r.relinked_notes : 0 };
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

/** The vault's note paths and the aliases notes list in their front matter, by path. */
export type NoteListing = { notes: string[]; aliases: Record<string, string[]> };

/**
 * GET /notes with aliases once, naming the listing the page holds: a bodiless 304 while it is
 * still current.
 */
export async function peekNotes(tag: string | null): Promise<Peeked<NoteListing>> {
  const r = await sidecarPeekTagged<Partial<NoteListing>>('/notes', { aliases: '1' }, tag);
  if (!r.changed) return r;
  const notes = Array.isArray(r.body.notes) ? r.body.notes : [];
  const aliases = r.body.aliases && typeof r.body.aliases === 'object' ? r.body.aliases : {};
  return { changed: true, body: { notes, aliases }, tag: r.tag };
}

/** DELETE /note. */
export const deleteNote = (path: string): Promise<unknown> => sidecarSend('DELETE', '/note', undefined, { path });
