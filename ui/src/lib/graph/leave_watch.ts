// Sees the graph view being left at the assignment that leaves it. Effects would see it too late:
// the view's own pause with it while the next view slides in, and even a root effect runs only
// after the next view has been built, the scene drawing (or waiting for a frame) all the while.
import { nav } from '../stores/navigation.svelte';

/** Calls `release` once, as soon as the view stops being the graph; answers a function that cancels the watch. */
export function onLeave(release: () => void): () => void {
  const stop = nav.watchView((view) => {
    if (view === 'graph') return;
    stop();
    release();
  });
  return stop;
}
