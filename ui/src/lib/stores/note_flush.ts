// Lets operations outside the note view (privacy, rename) save the open note's waiting edit first.

type Flusher = () => Promise<void>;
let flusher: Flusher | null = null;

/** The note view registers how to save its waiting edit; returns the unregister function. */
export function registerNoteFlusher(fn: Flusher): () => void {
  flusher = fn;
  return () => {
    if (flusher === fn) flusher = null;
  };
}

/** Saves the open note's waiting edit, if any. */
export async function flushActiveNote(): Promise<void> {
  if (flusher) await flusher();
}

type Checker = () => Promise<void>;
let checker: Checker | null = null;

/** The note view registers how to pick up changes made on disk; returns the unregister function. */
export function registerNoteRecheck(fn: Checker): () => void {
  checker = fn;
  return () => {
    if (checker === fn) checker = null;
  };
}

/**
 * After the assistant may have written to the open note: the waiting edit is saved first (the save
 * merges it with the change on disk), then the note is shown as it now is on disk.
 */
export async function recheckActiveNote(): Promise<void> {
  await flushActiveNote();
  if (checker) await checker();
}
