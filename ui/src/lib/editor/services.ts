// What the editor's extensions need from the rest of the app, handed in through a facet: the note
// list, following links, reading embedded notes, uploads and opening links. An extension reads it
// from its state, so it runs alone (tests) with any stand-in.
import { Facet, type EditorState } from '@codemirror/state';

export type EditorServices = {
  /** The note paths known now, or null when they are still to be asked for. */
  knownPaths(): readonly string[] | null;
  /** The aliases of the known notes, by note path. */
  knownAliases(): Readonly<Record<string, readonly string[]>>;
  /** Asks for the note paths (confirming the list held); they are known once it resolves. */
  loadPaths(): Promise<readonly string[]>;
  /** The note open in the app, ranked last among suggestions; null when none. */
  openPath(): string | null;
  /** Opens the note a link names; resolves true when it was the one already open. */
  follow(target: string, anchor: string): Promise<boolean>;
  /** The heading or block a followed link named, while its note is the open one. */
  pendingAnchor(): string | null;
  /** The editor scrolled to the pending anchor. */
  clearPendingAnchor(): void;
  /** The whole text of a note. */
  readNote(path: string): Promise<string>;
  /** Stores an image (base64 data) in the vault; resolves with its vault path. */
  uploadImage(name: string, base64: string): Promise<string>;
  /** Opens a web address outside the app. */
  openUrl(url: string): Promise<unknown>;
};

/** An empty vault with nothing behind it: what an editor without services sees. */
export const NO_SERVICES: EditorServices = {
  knownPaths: () => [],
  knownAliases: () => ({}),
  loadPaths: () => Promise.resolve([]),
  openPath: () => null,
  follow: () => Promise.resolve(false),
  pendingAnchor: () => null,
  clearPendingAnchor: () => undefined,
  readNote: (path) => Promise.reject(new Error(`${path}: no notes here`)),
  uploadImage: () => Promise.reject(new Error('no uploads here')),
  openUrl: () => Promise.resolve(),
};

/** The services of an editor; the first one given wins. */
export const editorServices = Facet.define<EditorServices, EditorServices>({
  combine: (values) => values[0] ?? NO_SERVICES,
});

/** The services an editor state was given. */
export const servicesOf = (state: EditorState): EditorServices => state.facet(editorServices);
