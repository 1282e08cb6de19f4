// Day planning routes: one day's tasks and reminders, adding, deleting and editing.
import { mergedCopies } from './daily';
import { sidecarGet, sidecarSend } from './sidecar';

export type DayReply = {
  tasks: { kind: 'task_open' | 'task_done'; text: string; when: string | null; raw: string }[];
  reminders: { rid: string; text: string; when: string | null }[];
  /** Reminders that fired on the day and are gone from the store. */
  fired: { text: string; when: string | null }[];
  /** Conflict copies of the day's note that the server has just merged into it. */
  merged_copies: string[];
};

/** The fields of the details row as the routes take them. */
export type Details = { time: string; length: string; remind: string; daily: boolean };

/** GET /day (retried while the server starts). */
export async function getDay(date: string): Promise<DayReply> {
  const r = await sidecarGet<Partial<DayReply> & { merged_copies?: unknown }>('/day', { date });
  return {
    tasks: Array.isArray(r.tasks) ? r.tasks : [],
    reminders: Array.isArray(r.reminders) ? r.reminders : [],
    fired: Array.isArray(r.fired) ? r.fired : [],
    merged_copies: mergedCopies(r.merged_copies),
  };
}

/** POST /day/add; the details only when the details row is open. */
export function addToDay(date: string, text: string, details?: Details): Promise<unknown> {
  return sidecarSend('POST', '/day/add', details ? { date, text, ...details } : { date, text });
}

/** POST /day/task/delete: removes the task's line from the day's daily note. */
export function deleteTask(date: string, raw: string): Promise<unknown> {
  return sidecarSend('POST', '/day/task/delete', { date, raw });
}

/** POST /day/task/toggle: checks (`done`) or unchecks that exact line of the day's daily note. */
export function toggleTask(date: string, raw: string, done: boolean): Promise<{ ok: boolean; raw: string }> {
  return sidecarSend('POST', '/day/task/toggle', { date, raw, done });
}

/**
 * POST /day/task/remind: the task's line becomes a reminder with these details in one server step
 * (`time` is required there).
 */
export function remindTask(date: string, raw: string, d: Details): Promise<unknown> {
  return sidecarSend('POST', '/day/task/remind', { date, raw, ...d });
}

/** DELETE /reminders/<rid>. */
export function deleteReminder(rid: string): Promise<unknown> {
  return sidecarSend('DELETE', `/reminders/${encodeURIComponent(rid)}`);
}

/** PATCH /reminders/<rid>: the reminder is recreated with the new details; `time` left out when empty. */
export function patchReminder(rid: string, text: string, date: string, d: Details): Promise<unknown> {
  const body: Record<string, unknown> = { text, date, length: d.length, remind: d.remind, daily: d.daily };
  if (d.time !== '') body.time = d.time;
  return sidecarSend('PATCH', `/reminders/${encodeURIComponent(rid)}`, body);
}
