// Settings changes wait 600 ms after the last edit and then go out together in one request.
import type { Settings, SettingsChange } from '../api/settings';

export const SAVE_DELAY_MS = 600;

export type SaveState = 'idle' | 'pending' | 'saving' | 'error';

/** Timer seams, so tests drive the pause by hand. */
export type Timers = {
  set: (fn: () => void, ms: number) => unknown;
  clear: (handle: unknown) => void;
};

const realTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

export class SettingsBatch {
  state = $state<SaveState>('idle');
  error = $state('');
  private pending: SettingsChange = {};
  private timer: unknown = null;

  constructor(
    private readonly send: (change: SettingsChange) => Promise<Settings>,
    private readonly onSaved: (record: Settings) => void,
    private readonly errorOf: (e: unknown) => string,
    private readonly timers: Timers = realTimers,
  ) {}

  /** Merges one field into the waiting change and restarts the pause. */
  queue<K extends keyof SettingsChange>(field: K, value: SettingsChange[K]): void {
    this.pending[field] = value;
    this.state = 'pending';
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = this.timers.set(() => void this.flush(), SAVE_DELAY_MS);
  }

  /** Sends what waits at once (the timer, or leaving the view). */
  async flush(): Promise<void> {
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
    if (Object.keys(this.pending).length === 0) return;
    const change = this.pending;
    this.pending = {};
    this.state = 'saving';
    try {
      const record = await this.send(change);
      this.onSaved(record);
      if (this.state === 'saving') this.state = 'idle';
    } catch (e) {
      this.error = this.errorOf(e);
      this.state = 'error';
    }
  }
}
