// The upcoming strip's data, shared by the day views, the reminder events and the chat.
import { sidecarGet } from '../api/sidecar';

export type UpcomingItem = { kind: string; text: string; when: string | null; date: string; rid: string | null };

/** `dayRefresh` is bumped when something outside the day view changed reminders or tasks. */
export const upcomingStore = $state({ upcoming: [] as UpcomingItem[], upcomingLoaded: false, dayRefresh: 0 });

/** Reloads the next two weeks of reminders and open tasks; a failure keeps the old list. */
export async function refreshUpcoming(): Promise<void> {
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
