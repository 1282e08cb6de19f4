// A small typed event emitter: one-shot notices between parts of the page that hold no shared state.

export class Emitter<Events extends Record<string, unknown>> {
  private listeners = new Map<keyof Events, Set<(payload: never) => void>>();

  /** Calls `fn` on every `name` event from now on; answers the unsubscribe function. */
  on<K extends keyof Events>(name: K, fn: (payload: Events[K]) => void): () => void {
    let set = this.listeners.get(name);
    if (!set) this.listeners.set(name, (set = new Set()));
    set.add(fn as (payload: never) => void);
    return () => void set.delete(fn as (payload: never) => void);
  }

  /** Hands `payload` to every listener of `name` present now. */
  emit<K extends keyof Events>(name: K, payload: Events[K]): void {
    for (const fn of [...(this.listeners.get(name) ?? [])]) (fn as (p: Events[K]) => void)(payload);
  }
}
