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
