// Moments of the start for the launch benchmark: the desktop shell reads the performance marks named
// "ossel:…" once the interface is drawn and puts them on one timeline with its own.

const seen = new Set<string>();

/** Sets the mark "ossel:<what>" the first time it is called for `what` in this page's life. */
export function markOnce(what: string): void {
  if (seen.has(what)) return;
  seen.add(what);
  try {
    performance.mark(`ossel:${what}`);
  } catch {
    // no timing in this environment: nothing to report
  }
}
