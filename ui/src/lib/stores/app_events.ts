// The one channel for notices that tell a view to act on something done elsewhere: views listen while
// they are shown, so nothing waits in a counter or a mailbox for a view that is not there.
import { Emitter } from '../util/emitter';

export type AppEvents = {
  /** Files were added to the media folder from outside the media view. */
  'media-changed': void;
  /** An uploaded image should be embedded at the cursor of the open note. */
  'insert-image': { path: string };
  /** A note was rewritten by the server on the page's behalf (a daily note's header): a view showing it reads it again. */
  'note-rewritten': { path: string };
  /** Files changed on disk, as the server's watcher saw them: vault paths, and folders whose listing changed ("" is the root). */
  'vault-changed': { paths: string[]; folders: string[] };
  /** The assistant or a reminder event changed reminders or tasks: an open day view loads its day again. */
  'day-changed': void;
  /** Text for the chat's entry box to take over, focused with the caret at its end. */
  'prefill-chat': { text: string };
};

export const appEvents = new Emitter<AppEvents>();
