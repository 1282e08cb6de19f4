/*
 * Turns an add_request into a reminder or a daily-note task, and edits reminders. plan_add writes
 * nothing: it settles the day, reads the time through asked_time, applies the length, the
 * remind-before offset and the daily repeat, then picks the kind from the mode and whether the
 * moment has passed. add_planned carries the plan out. It either schedules a reminder (or replaces
 * a task line with one), or appends and logs an open task line. edit_entry reads an edit_request
 * into a reminder_change and hands it to edit_reminder.
 */
#include "server/day/entry_ops.h"

#include <chrono>
#include <exception>

#include "server/day/parse.h"
#include "server/day/timeline.h"
#include "server/frame/domain_error.h"
#include "server/frame/text.h"
#include "server/vault/daily.h"
#include "server/vault/logs.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"

namespace ossel::day {

namespace chr = std::chrono;
using frame::domain_error;
using frame::fault_kind;

namespace {

domain_error bad_time(std::string_view clock) {
  // vault::quoted formats the offending text; adds and edits share this BAD_INPUT error.
  return domain_error(fault_kind::BAD_INPUT, "bad time: " + vault::quoted(clock));
}

// A clock text on `day`, or none when it does not read.
std::optional<local_dt> clock_on(local_date day, std::string_view clock) {
  const auto hm = parse_clock_string(clock);
  if (!hm) return std::nullopt;
  return at_time(day, hm->hour, hm->minute);
}

// The time asked for, in the order the mode reads it; a time read off the end of a typed line
// leaves the rest of it in `text`.
std::optional<local_dt> asked_time(const add_request &r, local_date day, std::string &text) {
  // Order of precedence: `at`, then a clock that reads, then (LINE only) a time ending the text.
  if (r.at) return r.at;
  if (r.clock && !r.clock->empty())
    if (auto t = clock_on(day, *r.clock)) return t;
  // Outside LINE, a missing or unreadable time throws, quoting an empty text when no clock was
  // given. In LINE mode an unreadable clock falls through to the end-of-text parse.
  if (r.mode != add_mode::LINE) throw bad_time(r.clock.value_or(""));
  if (auto parsed = parse_time_at_end(r.text)) {
    // The reminder's text becomes only the body the parser left in front of the time.
    text = parsed->body;
    return at_time(day, parsed->time.hour, parsed->time.minute);
  }
  // This is reached only in LINE mode; with no time, plan_add counts the entry as passed and files
  // it as a task.
  return std::nullopt;
}

}  // namespace

local_date day_or_today(std::string_view value, local_dt now) {
  // Any ISO date or date-time is accepted here; its time part is dropped.
  if (value.empty()) return date_of(now);
  const auto t = parse_iso_local(value);
  if (!t) throw domain_error(fault_kind::BAD_INPUT, "bad date: " + vault::quoted(value));
  return date_of(*t);
}

local_date exact_day(std::string_view value) {
  const auto t = parse_iso_local(value);
  // The size check rejects a date-time such as "YYYY-MM-DD 10:00", which parse_iso_local alone
  // would accept.
  if (value.size() != 10 || !t) throw domain_error(fault_kind::BAD_INPUT, "bad date: " + vault::quoted(value));
  return date_of(*t);
}

add_plan plan_add(const add_request &r) {
  // A task line supplies the reminder's text, so only then may `text` be empty.
  if (!r.task_line && r.text.empty()) throw domain_error(fault_kind::BAD_INPUT, "empty text");
  add_plan p;
  p.request = r;
  p.day = r.exact_date ? exact_day(r.date) : day_or_today(r.date, r.now);
  p.text = r.text;
  const auto asked = asked_time(r, p.day, p.text);
  if (asked) {
    // The length counts from the time asked for; the offset only moves when the reminder fires.
    if (r.length)
      if (auto minutes = parse_duration_minutes(*r.length)) p.end = *asked + chr::minutes(*minutes);
    // With an offset of 15 minutes, an asked time of 10:00 fires at 09:45, while a 30-minute
    // length still ends at 10:30.
    p.fire = *asked - chr::minutes(r.remind ? remind_offset_minutes(*r.remind) : 0);
  }
  if (r.daily) p.recur = "daily";
  // A one-time reminder in the past would never fire; a daily one fires again the next day.
  const auto moment = r.passed == passed_by::ASKED_TIME ? asked : p.fire;
  // No time at all counts as passed. A daily entry never does. A moment equal to `now` counts as
  // passed.
  const bool passed = !moment || (!r.daily && *moment <= r.now);
  // PLANNED always becomes a reminder, even when its time is past. A passed REMINDER becomes
  // PASSED, and a passed LINE becomes a task.
  if (r.mode == add_mode::PLANNED || !passed) {
    p.kind = entry_kind::REMINDER;
  } else if (r.mode == add_mode::REMINDER) {
    p.kind = entry_kind::PASSED;
  } else {
    // The line is kept whole, any time in it included.
    p.kind = entry_kind::TASK;
    // Restores the untouched line, undoing the time that asked_time stripped off.
    p.text = r.text;
    p.fire.reset();
    p.end.reset();
    p.recur.reset();
    // The task goes into the daily note of the plan's day, not of `now`.
    p.path = vault::daily_path(fmt_date(p.day));
    p.line = "- [ ] " + r.text;
  }
  return p;
}

add_result add_planned(const add_plan &p) {
  // Outcome CHANGED and an empty status stand unless the reminder step below replaces them.
  add_result out{.kind = p.kind, .outcome = task_outcome::CHANGED, .status = "", .text = p.text, .fire = p.fire,
                 .path = p.path};
  if (p.kind == entry_kind::PASSED) return out;
  if (p.kind == entry_kind::REMINDER) {
    if (p.request.task_line) {
      // A REMINDER plan always has a fire time, because every path to that kind comes with an
      // asked time.
      auto made = remind_task(p.day, *p.request.task_line, *p.fire, p.recur, p.end);
      out.outcome = made.outcome;
      out.status = std::move(made.status);
      out.text = std::move(made.text);
    } else {
      out.status = schedule_reminder(*p.fire, p.text, p.recur, p.end);
    }
    return out;
  }
  try {
    // The line feed is added here because the plan's line is stored without one.
    vault::append_note(p.path, p.line + "\n");
  } catch (const std::exception &e) {
    // With raw_write_error the original exception is rethrown unchanged.
    if (p.request.raw_write_error) throw;
    throw domain_error(fault_kind::FAILED, std::string("couldn't add: ") + e.what());
  }
  // Logged only after the append succeeded, stamped with the request's `now`.
  vault::log_activity("task added", p.text + "  (in " + p.path + ")", to_vault_time(p.request.now));
  return out;
}

add_result add_entry(const add_request &r) { return add_planned(plan_add(r)); }

reminder_edited edit_entry(const reminders::reminder &old, const edit_request &r) {
  // The text is the trimmed new text, else the old one, and an old reminder without text gives an
  // empty text.
  reminder_change change{.text = std::string(frame::trim(r.text ? *r.text : old.text.value_or(""))),
                         .when = r.at,
                         .length = r.length,
                         .remind = r.remind,
                         .daily = r.daily,
                         .end_base = r.end_base};
  if (change.text.empty() && !r.allow_empty_text) throw domain_error(fault_kind::BAD_INPUT, "empty text");
  // Date and clock apply only when both are given and `at` is not; otherwise `when` stays empty.
  // Unlike adding, an unreadable clock here always throws.
  if (!change.when && !r.date.empty() && !r.clock.empty()) {
    change.when = clock_on(day_or_today(r.date, r.now), r.clock);
    if (!change.when) throw bad_time(r.clock);
  }
  return edit_reminder(old, change, r.now);
}

reminder_edited edit_entry(std::string_view id, const edit_request &r) {
  // An unknown id gives no record, reported as NOT_FOUND before any change is read.
  const auto old = reminders::get(id);
  if (!old) throw domain_error(fault_kind::NOT_FOUND, "no reminder " + std::string(id));
  return edit_entry(*old, r);
}

}  // namespace ossel::day
