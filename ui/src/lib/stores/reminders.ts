// What a reminder event does in the interface: a toast, a chat line, a desktop notification, fresh lists.
import { startEventReader, vaultChange, type ReminderEvent } from '../api/reminder_events';
import { appEvents } from './app_events';
import { notifyOs } from '../api/notify';
import { chatStore } from './chat.svelte';
import { toastStore } from './toast.svelte';
import { readKey, writeKey } from '../util/storage';
import { upcomingStore } from './upcoming.svelte';

function refresh(unlessStarted = false): void {
  void upcomingStore.refresh({ unlessStarted });
  appEvents.emit('day-changed', undefined);
}

/**
 * Acts on one event of the stream; unknown kinds are ignored. `firstOpen` marks the stream's first
 * "open": start-up loads the upcoming list itself, so that one does not ask again.
 */
export function handleReminderEvent(ev: ReminderEvent, firstOpen = false): void {
  const rid = typeof ev.rid === 'string' ? ev.rid : String(ev.rid ?? '');
  const text = typeof ev.text === 'string' ? ev.text : '';
  switch (ev.kind) {
    case 'fire':
      toastStore.push({ id: rid, text, variant: 'fire' });
      chatStore.addAssistantTurn(`⏰ ${text}`);
      void notifyOs('OSSEL reminder', text);
      refresh();
      break;
    case 'missed':
      toastStore.push({ id: rid, text, variant: 'missed' });
      chatStore.addAssistantTurn(`⏰ missed reminder — ${text}`);
      refresh();
      break;
    case 'open':
      // A reconnected stream may have missed events.
      refresh(firstOpen);
      break;
    case 'expire':
      refresh();
      break;
    case 'vault': {
      // Files changed on disk: the views showing them read them again.
      const change = vaultChange(ev);
      appEvents.emit('vault-changed', change);
      if (change.paths.some(isDailyName)) appEvents.emit('day-changed', undefined);
      break;
    }
  }
}

const isDailyName = (p: string) => /(^|\/)\d{4}-\d\d-\d\d\.md$/.test(p);

// The time of the last reminder event acted on, kept across reloads: the server replays recent
// firings to every new connection, and a reloaded page must not notify of them a second time.
const LAST_EVENT_KEY = 'ossel-last-reminder-event';
const seenInStorage = {
  load: () => readKey(LAST_EVENT_KEY, null) ?? '',
  save: (t: string) => writeKey(LAST_EVENT_KEY, t),
};

/** Starts reading reminder events for the life of the page; answers the stop operation. */
export function startReminderStream(): () => void {
  let opened = false;
  return startEventReader((ev) => {
    const first = ev.kind === 'open' && !opened;
    if (ev.kind === 'open') opened = true;
    handleReminderEvent(ev, first);
  }, seenInStorage);
}
