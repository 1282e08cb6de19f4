// The app's side of the editor's services: the page's note list, navigation, link following and
// the server's note and media requests.
import type { EditorServices } from '../editor/services';
import { openUrl } from '../api/bridge';
import { uploadMedia } from '../api/media';
import { getNote } from '../api/notes';
import { noteList } from '../stores/note_list';
import { nav } from '../stores/navigation.svelte';
import { wikiFollow } from '../stores/wiki_follow.svelte';

/** What every note editor of the page is given. */
export const appEditorServices: EditorServices = {
  knownPaths: () => noteList.known(),
  knownAliases: () => noteList.aliases(),
  loadPaths: () => noteList.paths(),
  openPath: () => nav.activeNotePath,
  follow: (target, anchor) => wikiFollow.follow(target, anchor),
  pendingAnchor: () => wikiFollow.pendingAnchor(),
  clearPendingAnchor: () => wikiFollow.clearPendingAnchor(),
  readNote: async (path) => (await getNote(path)).content,
  uploadImage: uploadMedia,
  openUrl,
};
