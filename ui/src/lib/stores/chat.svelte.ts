// The chat panel's state. Sending, the greeting and the streamed reply come with the chat panel.
import { sidecarGet } from '../api/sidecar';

export type Turn = { role: string; content: string };

export const chatStore = $state({
  turns: [] as Turn[],
  pending: null as string | null,
  busy: false,
  loaded: false,
});

/** Loads today's conversation; a failure leaves it empty. */
export async function loadChatlog(): Promise<void> {
  try {
    const r = await sidecarGet<{ turns: Turn[] }>('/chatlog');
    if (Array.isArray(r.turns)) chatStore.turns = r.turns;
  } catch (e) {
    console.warn('[ossel] chat log unavailable:', e);
  } finally {
    chatStore.loaded = true;
  }
}
