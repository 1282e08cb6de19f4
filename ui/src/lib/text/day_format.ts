// Times, labels and orderings of the day planning views (US English, local time).

const MONTHS_SHORT = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const WEEKDAYS_SHORT = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

/** Reads "YYYY-MM-DD" (optionally followed by a time) as a local date at midnight; null when unreadable. */
export function parseLocalDate(text: string | null | undefined): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(text ?? '');
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return d.getMonth() === Number(m[2]) - 1 && d.getDate() === Number(m[3]) ? d : null;
}

/** "6:30 PM" for a `when` of the form YYYY-MM-DDTHH:MM; empty for an empty or unreadable value. */
export function clockOf(when: string | null | undefined): string {
  const m = /^\d{4}-\d{2}-\d{2}[T ](\d{2}):(\d{2})/.exec(when ?? '');
  if (!m) return '';
  const h = Number(m[1]);
  const min = Number(m[2]);
  if (h > 23 || min > 59) return '';
  return `${h % 12 === 0 ? 12 : h % 12}:${m[2]} ${h < 12 ? 'AM' : 'PM'}`;
}

function dayNumber(d: Date): number {
  // whole days since the epoch by the local calendar, immune to daylight-saving hours
  return Math.round(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / 86400000);
}

/**
 * The label of an upcoming item: today the clock alone, tomorrow "Tomorrow" and the clock, within the
 * week the short weekday and the clock, otherwise the short month and day and the clock.
 */
export function relativeDayLabel(when: string | null, date: string, today: Date = new Date()): string {
  const clock = clockOf(when);
  const d = parseLocalDate(date);
  if (!d) return when ? clock : date;
  const days = dayNumber(d) - dayNumber(today);
  let head: string;
  if (days === 0) head = '';
  else if (days === 1) head = 'Tomorrow';
  else if (days >= 2 && days <= 6) head = WEEKDAYS_SHORT[d.getDay()];
  else head = `${MONTHS_SHORT[d.getMonth()]} ${d.getDate()}`;
  return [head, clock].filter((s) => s !== '').join(' ');
}

/** Empty cells before the 1st in a grid whose weeks start on Monday. */
export function leadingCells(year: number, month: number): number {
  return (new Date(year, month, 1).getDay() + 6) % 7;
}

export function daysInMonth(year: number, month: number): number {
  return new Date(year, month + 1, 0).getDate();
}

/** Local date as YYYY-MM-DD. */
export function dateKey(d: Date): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

/** True when `path` names today's daily note. */
export function isTodayDailyPath(path: string | null | undefined, now: Date = new Date()): boolean {
  if (!path) return false;
  return path.endsWith(`${dateKey(now)}.md`);
}

export type DayItem = {
  kind: 'task_open' | 'task_done' | 'reminder';
  text: string;
  when: string | null;
  raw?: string;
  rid?: string;
  /** A reminder that already fired: shown done, with nothing left to edit or cancel. */
  fired?: boolean;
};

/** Tasks then reminders, ordered by time as text; untimed items last, keeping their order. */
export function orderDayItems(tasks: DayItem[], reminders: DayItem[]): DayItem[] {
  const all = [...tasks, ...reminders];
  const timed = all.filter((i) => i.when);
  const untimed = all.filter((i) => !i.when);
  // Array sort is stable, so equal times keep reply order.
  timed.sort((a, b) => (a.when! < b.when! ? -1 : a.when! > b.when! ? 1 : 0));
  return [...timed, ...untimed];
}
