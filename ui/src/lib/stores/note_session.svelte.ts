// The open note's session: loading, 800 ms autosave, flush on leave, conflict-safe saves that merge
// a change made on disk, and picking up changes made elsewhere. The note view only shows its fields.
import { getBacklinks, getNote, noteTag, peekNote, renameNote, saveNote, setPrivacy, type Backlink, type NoteCopy, type NoteReply } from '../api/notes';
import { HttpError, errorText } from '../api/sidecar';
import { mergeNote } from '../text/merge';
import { stemOf } from '../text/metadata';
import { bodyGap, headerPrivacy, splitNote, withBody, withHeaderKey, type NoteHeader } from '../text/note_parts';
import { sha256Hex } from '../text/sha256';
import { appEvents } from './app_events';
import { editorFocus } from './editor_focus';
import { noteList } from './note_list';
import { NoteGone, NoteSync } from './note_sync';
import { copyOf } from '../text/conflict_names';
import { wikiFollow } from './wiki_follow.svelte';

const AUTOSAVE_MS = 800;
const CHECK_MS = 2000;

const NO_HEADER: NoteHeader = { kind: 'none' };

export class NoteSession {
  /** The note asked for; null shows nothing. */
  path = $state<string | null>(null);
  /** The whole note text, byte for byte as on disk plus the edits typed, '' until loaded. */
  text = $state('');
  header = $state<NoteHeader>(NO_HEADER);
  /** Where the body starts in `text`; the header is everything before. */
  bodyStart = 0;
  /** The body as the editor holds it. */
  body = $state('');
  /** True once the note's text is here (an empty note too), so the editor can be shown. */
  loaded = $state(false);
  error = $state('');
  missing = $state(false);
  /** The loaded note went from disk (another device deleted or moved it): saving waits for the user's choice. */
  gone = $state(false);
  /** Sync tools' conflict copies of the note, as the server last listed them. */
  conflicts = $state<NoteCopy[]>([]);
  /** The server's version tag of the note and its copies, from the last full read. */
  private copiesTag: string | null = null;
  /** The server's notice when the note opens read-only (not valid UTF-8); '' when it is editable. */
  readOnly = $state('');
  /** Why versions of this note's replaced text are not being kept; '' while they are. */
  historyPaused = $state('');
  /** Bumped by every load, so the editor is built anew for the text it shows. */
  loadCount = $state(0);
  backlinks = $state<Backlink[] | null>(null);
  backlinksError = $state('');
  /** After a rename: the note's new path and how many other notes had their links to it rewritten. */
  relinked = $state<{ path: string; notes: number } | null>(null);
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
    this.bodyStart = p.bodyStart;
    this.body = p.body;
    this.loaded = true;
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
    if (this.relinked && this.relinked.path !== path) this.relinked = null;
    if (!path) {
      this.text = '';
      this.loaded = false;
      this.error = '';
      this.loadKey = '';
      return;
    }
    const key = `${path}::${reload}`;
    if (key === this.loadKey) return;
    this.loadKey = key;
    this.error = '';
    this.missing = false;
    this.gone = false;
    this.historyPaused = '';
    this.readOnly = '';
    wikiFollow.dismissOffer();
    await this.flush();
    if (key !== this.loadKey) return;
    if (this.sync?.path !== path) {
      // never show one note's text under another's title
      this.sync = null;
      this.text = '';
      this.loaded = false;
      this.header = NO_HEADER;
      this.body = '';
      this.backlinks = null;
      this.conflicts = [];
    }
    void this.loadBacklinks(path, key);
    try {
      const r = await getNote(path);
      if (key !== this.loadKey) return;
      this.sync = new NoteSync(path, r.content);
      this.generation++;
      this.conflicts = copiesOf(r);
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
      const r = await saveNote(path, '', await sha256Hex(''));
      if (!r.ok) throw new Error(`${path} already exists`);
      noteList.changed();
      editorFocus.request(path, 'end');
      await this.load(path, ++this.reloads);
    } catch (e) {
      this.error = errorText(e);
    }
  }

  /** The editor's text changed: applied to the note's text at once, saved after a pause in typing (never for a read-only note). */
  edit(body: string): void {
    if (this.readOnly) return;
    this.generation++;
    const gap = this.body === '' && body !== '' ? bodyGap(this.text, this.header, this.bodyStart) : '';
    if (gap) {
      this.text += gap;
      this.bodyStart = this.text.length;
    }
    this.text = withBody(this.text, this.bodyStart, body, this.body);
    this.waiting = this.text;
    this.body = body;
    clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.flush(), AUTOSAVE_MS);
  }

  /** Saves the waiting edit to the note it belongs to. */
  async flush(): Promise<void> {
    clearTimeout(this.timer);
    this.timer = undefined;
    const s = this.sync;
    if (this.waiting === null || !s || this.gone) return;
    // An edit typed while a save was out must be taken after that save's merge is shown,
    // or it would be written over what the merge brought in.
    await s.settled();
    if (this.waiting === null) return;
    const content = this.waiting;
    const edited = this.body;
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
      this.bodyStart = p.bodyStart;
      this.privacyShown = null;
      if (this.waiting === null) {
        this.text = saved;
        this.body = p.body;
      } else {
        // Typed while the save was out: the typing goes onto the merged text.
        const body = mergeNote(edited, this.body, p.body).text;
        this.text = withBody(saved, p.bodyStart, body);
        this.waiting = this.text;
        this.body = body;
      }
    } catch (e) {
      if (s !== this.sync) return;
      this.failed(e);
      // Kept to be saved once the user says where; a newer edit already holds this one.
      if (this.gone && this.waiting === null) this.waiting = edited;
    }
  }

  /** "Save here again": writes the note back at its path as a new note, with the text shown. */
  async saveHere(): Promise<void> {
    const s = this.sync;
    if (!s || !this.gone) return;
    s.disk = '';
    this.gone = false;
    if (this.waiting === null) this.waiting = this.body;
    await this.flush();
    noteList.changed();
  }

  /** Drops what waits to be saved to a note that is gone, so leaving the view writes nothing. */
  forgetGone(): void {
    clearTimeout(this.timer);
    this.waiting = null;
    this.gone = false;
  }

  private async diskTag(text: string): Promise<string> {
    if (this.tagOf?.text !== text) this.tagOf = { text, tag: noteTag(await sha256Hex(text)) };
    return this.tagOf.tag;
  }

  /**
   * Picks up changes made on disk (assistant, other editors) while nothing of ours is pending. The
   * check names the version held, so an unchanged note answers with a bodiless 304.
   */
  async checkDisk(full = false): Promise<void> {
    const s = this.sync;
    if (!s || (this.waiting !== null && !full) || s.busy || document.visibilityState !== 'visible') return;
    const gen = this.generation;
    try {
      // While the note has conflict copies the server's tag covers them too: the tag it last sent is
      // asked with, since the page cannot work it out from the text alone.
      const tag = full ? null : this.conflicts.length > 0 ? this.copiesTag : await this.diskTag(s.disk);
      const peeked = await peekNote(s.path, tag);
      if (s !== this.sync) return;
      this.gone = false;
      if (!peeked.changed) return;
      const r = peeked.body;
      this.conflicts = copiesOf(r);
      this.copiesTag = peeked.tag;
      if (gen !== this.generation || this.waiting !== null || s.busy) return;
      if (r.content === s.disk) return;
      s.disk = r.content;
      this.generation++;
      this.readOnly = r.read_only ? (r.notice ?? 'This note opens read-only.') : '';
      this.show(r.content);
    } catch (e) {
      // Gone from disk: said at once, and the next save waits for the user.
      if (s === this.sync && e instanceof HttpError && e.status === 404) this.gone = true;
      // any other miss is retried on the next tick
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
      noteList.changed();
      this.relinked = { path: renamed.path, notes: renamed.relinked };
      return renamed.path;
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
  restoreVersion(id: string, content: string): Promise<boolean> {
    return this.replaceWith((s) => s.restore(id, content));
  }

  /**
   * Makes `content` the whole note the way typing saves (a change on disk meanwhile is merged in),
   * after saving any waiting edit; the editor then shows the result. Answers false when it failed.
   */
  replaceText(content: string): Promise<boolean> {
    return this.replaceWith((s) => s.save(content));
  }

  private async replaceWith(write: (s: NoteSync) => Promise<string>): Promise<boolean> {
    await this.flush();
    // An edit typed while that save was out is saved too, so the write replaces it knowingly.
    if (this.waiting !== null) await this.flush();
    const s = this.sync;
    if (!s || this.gone) return false;
    clearTimeout(this.timer);
    this.waiting = null;
    try {
      const saved = await write(s);
      this.generation++;
      if (s !== this.sync) return true;
      this.error = '';
      this.historyPaused = s.historyPaused;
      this.show(saved);
      this.loadCount++;
      return true;
    } catch (e) {
      if (s === this.sync) this.failed(e);
      return false;
    }
  }

  /** Shows why a write failed; a note found gone raises the banner that asks what to do. */
  private failed(e: unknown): void {
    if (e instanceof NoteGone) this.gone = true;
    else this.error = errorText(e);
  }

  /** Writes one header key: a "key : value" row, or a line of the front matter. */
  async setHeaderKey(key: string, value: string): Promise<void> {
    const s = this.sync;
    if (!s || this.readOnly) return;
    await s.settled();
    const content = withHeaderKey(this.text, key, value);
    clearTimeout(this.timer);
    this.waiting = null;
    const p = splitNote(content);
    this.header = p.header;
    this.bodyStart = p.bodyStart;
    try {
      const saved = await s.save(content);
      this.generation++;
      if (s !== this.sync) return;
      this.historyPaused = s.historyPaused;
      this.show(saved);
    } catch (e) {
      if (s === this.sync) this.failed(e);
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
    // A change on disk named by the server: the note itself, or a conflict copy of it.
    const offVault = appEvents.on('vault-changed', ({ paths }) => {
      if (this.path && paths.some((p) => p === this.path || copyOf(p) === this.path)) void this.checkDisk(true);
    });
    activeNote.show(this);
    return () => {
      clearInterval(id);
      offRewritten();
      offVault();
      document.removeEventListener('visibilitychange', check);
      window.removeEventListener('focus', check);
      activeNote.leave(this);
    };
  }
}

const copiesOf = (r: NoteReply): NoteCopy[] => (Array.isArray(r.conflicts) ? r.conflicts : []);

/** The session of the note view on screen, which outside operations (assistant, undo) act on. */
export class ActiveNote {
  current = $state<NoteSession | null>(null);

  /** `session` is the one on screen now. */
  show(session: NoteSession): void {
    this.current = session;
  }

  /** `session` left the screen; a newer one shown meanwhile stays. */
  leave(session: NoteSession): void {
    if (this.current === session) this.current = null;
  }

  /**
   * After the assistant may have written to the open note: the waiting edit is saved first (the save
   * merges it with the change on disk), then the note is shown as it now is on disk.
   */
  async recheck(): Promise<void> {
    const s = this.current;
    if (!s) return;
    await s.flush();
    await s.checkDisk();
  }
}

/** The page's one active note. */
export const activeNote = new ActiveNote();
