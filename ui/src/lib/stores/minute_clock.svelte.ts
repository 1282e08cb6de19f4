// The time of day, renewed at the start of every minute while any view shows it.

export class MinuteClock {
  now = $state(new Date());

  private users = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;

  private schedule(): void {
    const now = new Date();
    // A little past the minute's start, so the tick never lands just before it.
    const wait = 60000 - (now.getSeconds() * 1000 + now.getMilliseconds()) + 50;
    this.timer = setTimeout(() => {
      this.now = new Date();
      this.schedule();
    }, wait);
  }

  /** Starts the ticks for one user (a view's effect); answers the stop for that user. */
  watch(): () => void {
    if (this.users++ === 0) {
      this.now = new Date();
      this.schedule();
    }
    let stopped = false;
    return () => {
      if (stopped) return;
      stopped = true;
      if (--this.users === 0) clearTimeout(this.timer);
    };
  }
}

/** The page's one minute clock. */
export const minuteClock = new MinuteClock();
