// The open note's session: loading, 800 ms autosave, flush on leave, conflict-safe saves that merge
// a change made on disk, and picking up changes made elsewhere. The note view only shows its fields.
import { getBacklinks, getNote, noteTag, peekNote, renameNote, saveNote, setPrivacy, type Backlink } from '../api/notes';
import { HttpError, errorText } from '../api/sidecar';
import { mergeNote } from '../text/merge';
import { stemOf } from '../text/metadata';
import { headerPrivacy, joinNote, normalizeNote, splitNote, withHeaderKey, type NoteHeader } from '../text/note_parts';
import { sha256Hex } from '../text/sha256';
import { appEvents } from './app_events';
import { notesChanged } from './note_list';
import { NoteSync } from './note_sync';
import { dismissLinkOffer } from './wiki_follow.svelte';

const AUTOSAVE_MS = 800;
const CHECK_MS = 2000;

const NO_HEADER: NoteHeader = { kind: 'rows', rows: [] };

export class NoteSession {
  /** The note asked for; null shows nothing. */
  path = $state<string | null>(null);
  /** The whole note text as shown (header and body), '' until loaded. */
  text = $state('');
  header = $state<NoteHeader>(NO_HEADER);
  body = $state('');
  error = $state('');
  missing = $state(false);
  /** The server's notice when the note opens read-only (not valid UTF-8); '' when it is editable. */
  readOnly = $state('');
  /** Why versions of this note's replaced text are not being kept; '' while they are. */
  historyPaused = $state('');
  /** Bumped by every load, so the editor is built anew for the text it shows. */
  loadCount = $state(0);
  backlinks = $state<Backlink[] | null>(null);
  backlinksError = $state('');
  /** Set by the privacy toggle at once, before the server confirms. */
  private privacyShown = $state<'locked' | 'sharable' | null>(null);
  readonly privacy = $derived(this.privacyShown ?? headerPrivacy(this.header));

  private loadKey = '';
  private reloads = 0;
  private waiting: string | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private sync: NoteSync | null = null;
  // Bumped by every edit and save, so a disk check that raced with one is dropped.
  private generation = 0;
  // The version tag of the text last known on disk, worked out once per text.
  private tagOf: { text: string; tag: string } | null = null;

  private show(content: string): void {
    const p = splitNote(content);
    this.text = content;
    this.header = p.header;
    this.body = p.body;
    this.privacyShown = null;
  }

  /** Shows `path` (saving a waiting edit of the note shown before); the same path again does nothing. */
  open(path: string | null): Promise<void> {
    return this.load(path, this.reloads);
  }

  /** Reads the note again when it is the one shown: something other than the editor changed it. */
  async reloadIfShowing(path: string): Promise<void> {
    if (this.path !== path) return;
    await this.load(path, ++this.reloads);
  }

  private async load(path: string | null, reload: number): Promise<void> {
    this.path = path;
    if (!path) {
      this.text = '';
      this.error = '';
      this.loadKey = '';
      return;
    }
    const key = `${path}::${reload}`;
    if (key === this.loadKey) return;
    this.loadKey = key;
    this.error = '';
    this.missing = false;
    this.historyPaused = '';
    this.readOnly = '';
    dismissLinkOffer();
    await this.flush();
    if (key !== this.loadKey) return;
    if (this.sync?.path !== path) {
      // never show one note's text under another's title
      this.sync = null;
      this.text = '';
      this.header = NO_HEADER;
      this.body = '';
      this.backlinks = null;
    }
    void this.loadBacklinks(path, key);
    try {
      const r = await getNote(path);
      if (key !== this.loadKey) return;
      this.sync = new NoteSync(path, r.content, normalizeNote);
      this.generation++;
      this.readOnly = r.read_only ? (r.notice ?? 'This note opens read-only.') : '';
      this.show(r.content);
      this.loadCount++;
    } catch (e) {
      if (key !== this.loadKey) return;
      if (e instanceof HttpError && e.status === 404) this.missing = true;
      else this.error = errorText(e);
    }
  }

  /** The notes linking to this one; asked once per load, never per keystroke. */
  private async loadBacklinks(path: string, key: string): Promise<void> {
    this.backlinksError = '';
    try {
      const found = await getBacklinks(path);
      if (key === this.loadKey) this.backlinks = found;
    } catch (e) {
      if (key === this.loadKey) this.backlinksError = errorText(e);
    }
  }

  /** Creates the missing note this session was asked to show, then shows it. */
  async createMissing(): Promise<void> {
    const path = this.path;
    if (!path) return;
    try {
      // Based on the empty text: a note that appeared there meanwhile is not overwritten.
      const r = await saveNote(path, `# ${stemOf(path)}\n`, await sha256Hex(''));
      if (!r.ok) throw new Error(`${path} already exists`);
      notesChanged();
      await this.load(path, ++this.reloads);
    } catch (e) {
      this.error = errorText(e);
    }
  }

  /** The editor's text changed: shown at once, saved after a pause in typing (never for a read-only note). */
  edit(body: string): void {
    if (this.readOnly) return;
    this.generation++;
    this.waiting = body;
    this.body = body;
    this.text = joinNote(this.header, body);
    clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.flush(), AUTOSAVE_MS);
  }

  /** Saves the waiting edit to the note it belongs to. */
  async flush(): Promise<void> {
    clearTimeout(this.timer);
    this.timer = undefined;
    const s = this.sync;
    if (this.waiting === null || !s) return;
    // An edit typed while a save was out must be taken after that save's merge is shown,
    // or it would be written over what the merge brought in.
    await s.settled();
    if (this.waiting === null) return;
    const edited = this.waiting;
    const content = joinNote(this.header, edited);
    this.waiting = null;
    try {
      const saved = await s.save(content);
      this.generation++;
      if (s !== this.sync) return;
      this.historyPaused = s.historyPaused;
      if (saved === content) {
        if (this.waiting === null) this.text = saved;
        return;
      }
      // The note changed on disk meanwhile; the save merged both, show the result.
      const p = splitNote(saved);
      this.header = p.header;
      this.privacyShown = null;
      if (this.waiting === null) {
        this.text = saved;
        this.body = p.body;
      } else {
        this.waiting = mergeNote(edited, this.waiting, p.body).text;
        this.body = this.waiting;
        this.text = joinNote(p.header, this.waiting);
      }
    } catch (e) {
      if (s === this.sync) this.error = errorText(e);
    }
  }

  private async diskTag(text: string): Promise<string> {
    if (this.tagOf?.text !== text) this.tagOf = { text, tag: noteTag(await sha256Hex(text)) };
    return this.tagOf.tag;
  }

  /**
   * Picks up changes made on disk (assistant, other editors) while nothing of ours is pending. The
   * check names the version held, so an unchanged note answers with a bodiless 304.
   */
  async checkDisk(): Promise<void> {
    const s = this.sync;
    if (!s || this.waiting !== null || s.busy || document.visibilityState !== 'visible') return;
    const gen = this.generation;
    try {
      const peeked = await peekNote(s.path, await this.diskTag(s.disk));
      if (!peeked.changed) return;
      const r = peeked.body;
      if (s !== this.sync || gen !== this.generation || this.waiting !== null || s.busy) return;
      if (r.content === s.disk) return;
      s.disk = r.content;
      this.generation++;
      this.readOnly = r.read_only ? (r.notice ?? 'This note opens read-only.') : '';
      this.show(r.content);
    } catch {
      // a missed check is retried on the next tick
    }
  }

  /** Renames the note; answers its new path, or null when nothing was renamed. */
  async rename(name: string): Promise<string | null> {
    const path = this.path;
    if (!path || name === '' || name === stemOf(path)) return null;
    try {
      // Save first: the save after the rename would otherwise go to the old name.
      await this.flush();
      const renamed = await renameNote(path, name);
      notesChanged();
      return renamed;
    } catch (e) {
      this.error = errorText(e);
      return null;
    }
  }

  /**
   * Puts back a kept version (`content` is its text) the way typing saves: a waiting edit is saved
   * first, then the restore names the text the editor started from, and a change made on disk
   * meanwhile is merged in. The editor then shows the result. Answers false when it failed.
   */
  async restoreVersion(id: string, content: string): Promise<boolean> {
    await this.flush();
    // An edit typed while that save was out is saved too, so the restore replaces it knowingly.
    if (this.waiting !== null) await this.flush();
    const s = this.sync;
    if (!s) return false;
    clearTimeout(this.timer);
    this.waiting = null;
    try {
      const saved = await s.restore(id, content);
      this.generation++;
      if (s !== this.sync) return true;
      this.error = '';
      this.historyPaused = s.historyPaused;
      this.show(saved);
      this.loadCount++;
      return true;
    } catch (e) {
      if (s === this.sync) this.error = errorText(e);
      return false;
    }
  }

  /** Writes one header key: a "key : value" row, or a line of the front matter. */
  async setHeaderKey(key: string, value: string): Promise<void> {
    const s = this.sync;
    if (!s || this.readOnly) return;
    await s.settled();
    const content = withHeaderKey({ header: this.header, body: this.waiting ?? this.body }, key, value);
    clearTimeout(this.timer);
    this.waiting = null;
    this.header = splitNote(content).header;
    try {
      const saved = await s.save(content);
      this.generation++;
      if (s !== this.sync) return;
      this.historyPaused = s.historyPaused;
      this.show(saved);
    } catch (e) {
      if (s === this.sync) this.error = errorText(e);
    }
  }

  /**
   * Flips the note between locked and sharable; the server writes it into the note's header (the
   * rows, or the front matter). A waiting edit is saved first: the reload that follows would
   * otherwise write the old privacy back over the change.
   */
  async togglePrivacy(): Promise<void> {
    const path = this.path;
    if (!path) return;
    const next = this.privacy === 'locked' ? 'sharable' : 'locked';
    this.privacyShown = next;
    try {
      await this.flush();
      await setPrivacy(path, next);
      await this.reloadIfShowing(path);
    } catch (e) {
      console.warn('[ossel] privacy change failed:', e);
      this.privacyShown = null;
    }
  }

  /**
   * Makes this the session that outside operations act on, checks the disk while the page is
   * visible and reads the note again when the server rewrote it; answers the function that undoes all.
   */
  watch(): () => void {
    const check = () => void this.checkDisk();
    const id = setInterval(check, CHECK_MS);
    document.addEventListener('visibilitychange', check);
    window.addEventListener('focus', check);
    const offRewritten = appEvents.on('note-rewritten', ({ path }) => void this.reloadIfShowing(path));
    activeNote.current = this;
    return () => {
      clearInterval(id);
      offRewritten();
      document.removeEventListener('visibilitychange', check);
      window.removeEventListener('focus', check);
      if (activeNote.current === this) activeNote.current = null;
    };
  }
}

/** The session of the note view on screen, if any. */
export const activeNote = $state<{ current: NoteSession | null }>({ current: null });

/**
 * After the assistant may have written to the open note: the waiting edit is saved first (the save
 * merges it with the change on disk), then the note is shown as it now is on disk.
 */
export async function recheckActiveNote(): Promise<void> {
  const s = activeNote.current;
  if (!s) return;
  await s.flush();
  await s.checkDisk();
}
