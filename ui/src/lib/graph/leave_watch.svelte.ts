// Sees the graph view being left, at the update that leaves it. The view's own effects cannot: they
// pause with the view while the next one slides in and would only see the change once the exit
// animation has ended, the scene drawing all the while. So the watch is a root of its own, made
// when this module is first loaded and so outside any view, and it runs before the effects of the
// view that is shown next.
import { nav } from '../stores/navigation.svelte';

let current: (() => void) | null = null;

$effect.root(() => {
  $effect.pre(() => {
    if (nav.view === 'graph' || !current) return;
    const release = current;
    current = null;
    release();
  });
});

/** Calls `release` once when the view stops being the graph; answers a function that cancels the watch. */
export function onLeave(release: () => void): () => void {
  current = release;
  return () => {
    if (current === release) current = null;
  };
}
