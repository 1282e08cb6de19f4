// The time of day, renewed at the start of every minute while any view shows it.
export const minuteClock = $state({ now: new Date() });

let users = 0;
let timer: ReturnType<typeof setTimeout> | undefined;

function schedule(): void {
  const now = new Date();
  // A little past the minute's start, so the tick never lands just before it.
  const wait = 60000 - (now.getSeconds() * 1000 + now.getMilliseconds()) + 50;
  timer = setTimeout(() => {
    minuteClock.now = new Date();
    schedule();
  }, wait);
}

/** Starts the ticks for one user (a view's effect); answers the stop for that user. */
export function watchMinutes(): () => void {
  if (users++ === 0) {
    minuteClock.now = new Date();
    schedule();
  }
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    if (--users === 0) clearTimeout(timer);
  };
}
