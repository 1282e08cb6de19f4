// The upcoming strip's data, shared by the day views, the reminder events and the chat.
import { sidecarGet } from '../api/sidecar';

/** `raw` is a task's line as in its daily note (tasks only). */
export type UpcomingItem = { kind: string; text: string; when: string | null; date: string; rid: string | null; raw?: string };

export class Upcoming {
  /** The next two weeks of reminders and open tasks, as last loaded. */
  items = $state<UpcomingItem[]>([]);
  /** True once a load finished (either way). */
  loaded = $state(false);

  private inFlight: Promise<void> | null = null;
  private started = false;

  /**
   * Reloads the next two weeks of reminders and open tasks; a failure keeps the old list. With
   * `unlessStarted` nothing is sent when a reload was already started in this page's life (the event
   * stream's first "open" comes after start-up has asked).
   */
  refresh(opts: { unlessStarted?: boolean } = {}): Promise<void> {
    if (opts.unlessStarted && this.started) return this.inFlight ?? Promise.resolve();
    this.started = true;
    const run = this.load().finally(() => {
      if (this.inFlight === run) this.inFlight = null;
    });
    this.inFlight = run;
    return run;
  }

  private async load(): Promise<void> {
    try {
      const r = await sidecarGet<{ items: UpcomingItem[] }>('/upcoming', { days: '14', limit: '50' });
      this.items = Array.isArray(r.items) ? r.items : [];
    } catch (e) {
      console.warn('[ossel] upcoming refresh failed:', e);
    } finally {
      this.loaded = true;
    }
  }
}

/** The page's one upcoming list. */
export const upcomingStore = new Upcoming();
