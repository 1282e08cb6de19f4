// A request whose latest start wins: starting a load makes the replies of older ones ignored, so a
// slow answer to an old query never replaces the answer to the new one.
import { errorText } from '../api/sidecar';

export class Loader<T> {
  // Replaced whole, never changed in place: a plain value, not a proxy per row (lists run to
  // thousands of rows, and each row proxied costs memory and time on every read).
  data = $state.raw() as T;
  loading = $state(false);
  error = $state('');
  private ticket = 0;

  constructor(private readonly empty: T) {
    this.data = empty;
  }

  /** Runs `fetch`; with `keep` the data held stays shown until the reply (a refresh), else it goes at once. */
  async load(fetch: () => Promise<T>, { keep = false }: { keep?: boolean } = {}): Promise<void> {
    const mine = ++this.ticket;
    if (!keep) this.data = this.empty;
    this.loading = true;
    this.error = '';
    try {
      const r = await fetch();
      if (mine === this.ticket) this.data = r;
    } catch (e) {
      if (mine === this.ticket) this.error = errorText(e);
    } finally {
      if (mine === this.ticket) this.loading = false;
    }
  }

  /** Drops the data and any load on its way. */
  clear(): void {
    this.ticket++;
    this.data = this.empty;
    this.loading = false;
    this.error = '';
  }
}
