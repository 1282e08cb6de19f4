// Reminder toasts: one per reminder id, each living 14 seconds.

export type Toast = { id: string; text: string; variant: 'fire' | 'missed' };

export const TOAST_LIFE_MS = 14000;

/** Seam for tests: the timer that ends a toast. */
export const toastTimer = {
  set: (fn: () => void, ms: number): unknown => setTimeout(fn, ms),
};

export class Toasts {
  toasts = $state<Toast[]>([]);

  /**
   * Shows a toast in place of any toast with the same id. Its timer removes every toast with that id,
   * so an earlier toast's timer also ends a newer one of the same reminder.
   */
  push(toast: Toast): void {
    this.dismiss(toast.id);
    this.toasts.push(toast);
    toastTimer.set(() => this.dismiss(toast.id), TOAST_LIFE_MS);
  }

  dismiss(id: string): void {
    if (this.toasts.some((t) => t.id === id)) this.toasts = this.toasts.filter((t) => t.id !== id);
  }
}

/** The window's one toast stack. */
export const toastStore = new Toasts();
