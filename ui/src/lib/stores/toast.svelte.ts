// Reminder toasts: one per reminder id, each living 14 seconds.

export type Toast = { id: string; text: string; variant: 'fire' | 'missed' };

export const TOAST_LIFE_MS = 14000;

export const toastStore = $state({ toasts: [] as Toast[] });

/** Seam for tests: the timer that ends a toast. */
export const toastTimer = {
  set: (fn: () => void, ms: number): unknown => setTimeout(fn, ms),
};

/**
 * Shows a toast in place of any toast with the same id. Its timer removes every toast with that id,
 * so an earlier toast's timer also ends a newer one of the same reminder.
 */
export function pushToast(toast: Toast): void {
  dismissToast(toast.id);
  toastStore.toasts.push(toast);
  toastTimer.set(() => dismissToast(toast.id), TOAST_LIFE_MS);
}

export function dismissToast(id: string): void {
  if (toastStore.toasts.some((t) => t.id === id)) toastStore.toasts = toastStore.toasts.filter((t) => t.id !== id);
}
