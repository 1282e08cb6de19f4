// The upcoming strip's data, shared by the day views, the reminder events and the chat.
import { sidecarGet } from '../api/sidecar';

/** `raw` is a task's line as in its daily note (tasks only). */
export type UpcomingItem = { kind: string; text: string; when: string | null; date: string; rid: string | null; raw?: string };

/** `dayRefresh` is bumped when something outside the day view changed reminders or tasks. */
export const upcomingStore = $state({ upcoming: [] as UpcomingItem[], upcomingLoaded: false, dayRefresh: 0 });

let inFlight: Promise<void> | null = null;
let started = false;

/**
 * Reloads the next two weeks of reminders and open tasks; a failure keeps the old list. With
 * `unlessStarted` nothing is sent when a reload was already started in this page's life (the event
 * stream's first "open" comes after start-up has asked).
 */
export function refreshUpcoming(opts: { unlessStarted?: boolean } = {}): Promise<void> {
  if (opts.unlessStarted && started) return inFlight ?? Promise.resolve();
  started = true;
  const run = loadUpcoming().finally(() => {
    if (inFlight === run) inFlight = null;
  });
  inFlight = run;
  return run;
}

async function loadUpcoming(): Promise<void> {
  try {
    const r = await sidecarGet<{ items: UpcomingItem[] }>('/upcoming', { days: '14', limit: '50' });
    upcomingStore.upcoming = Array.isArray(r.items) ? r.items : [];
  } catch (e) {
    console.warn('[ossel] upcoming refresh failed:', e);
  } finally {
    upcomingStore.upcomingLoaded = true;
  }
}

/** Tells an open day view to reload (the assistant or a reminder event changed the day). */
export function dayChanged(): void {
  upcomingStore.dayRefresh++;
}
