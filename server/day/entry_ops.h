// Adding an entry to a day — a reminder, or an open task line of the day's daily — and editing a
// reminder: the one path the day routes, the assistant's reminder tools, the chat verbs and the
// /task command all take. The time is read, moved by the remind-before offset, the daily repeat
// and the length applied, then the entry is scheduled or filed.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "server/day/clock.h"
#include "server/day/reminder_ops.h"
#include "server/day/reminders.h"
#include "server/day/task_ops.h"

namespace ossel::day {

// How an entry comes by its time and what a missing or passed one means.
enum class add_mode {
  // A typed line (the day view's add row, /task): the time is `clock` when it reads, else one
  // ending the text ("call mom at 5"). Without a time, or with a one-time fire time already
  // past, the line becomes an open task of its day.
  LINE,
  // A reminder and nothing else (the assistant's set_reminder, a task turned into a reminder):
  // the time is `at` or else `clock`, which must read ("bad time: …"); a one-time reminder whose
  // time has passed is not set (kind PASSED).
  REMINDER,
  // A reminder at a time already planned ahead (the chat verbs): `at`, scheduled as it is.
  PLANNED,
};

// Which moment a REMINDER's "has passed" looks at: the fire time after the remind-before offset,
// or the time asked for.
enum class passed_by { FIRE_TIME, ASKED_TIME };

struct add_request {
  std::string text{};  // as the caller trimmed it; empty is BAD_INPUT "empty text" (unused with task_line)
  local_dt now = now_local();  // decides the day of an empty date, whether a time has passed, the log time
  std::string date{};          // the day of a clock time and of a filed task; empty: the day of `now`
  bool exact_date = false;     // the date must be YYYY-MM-DD, not any ISO date or date-time
  std::optional<local_dt> at{};  // the time asked for, when the caller already has it
  std::optional<std::string> clock{};   // else a clock text on that day: "5pm", "17:30"
  std::optional<std::string> length{};  // a duration counted from the time asked for; none that reads: no end
  std::optional<std::string> remind{};  // a remind-before choice: the reminder fires that much earlier
  bool daily = false;                 // repeats every day; such a reminder never counts as passed
  // A line of the day's daily that the reminder replaces, its text becoming the reminder's.
  std::optional<std::string> task_line{};
  add_mode mode = add_mode::LINE;
  passed_by passed = passed_by::FIRE_TIME;
  // A task line that cannot be written: the write's own error (/task reports it itself) instead
  // of FAILED "couldn't add: …".
  bool raw_write_error = false;
};

enum class entry_kind {
  REMINDER,  // a reminder set (with a task line: the line replaced by it)
  TASK,      // an open task line appended to the day's daily
  PASSED,    // nothing done: the reminder's time has passed
};

// What adding will do, worked out before anything is written.
struct add_plan {
  entry_kind kind = entry_kind::TASK;
  std::string text;  // the reminder's text (a time read from the line taken off), or the task's
  local_date day;
  std::optional<local_dt> fire;  // a reminder's fire time
  std::optional<local_dt> end;
  std::optional<std::string> recur;  // "daily" or none
  std::string path;                  // a task's daily note
  std::string line;                  // a task's line as appended, without its line feed
  add_request request;  // what was asked: the task line, the log time, how a failed write is reported
};

struct add_result {
  entry_kind kind = entry_kind::TASK;
  task_outcome outcome = task_outcome::CHANGED;  // with a task line: NO_NOTE or NO_LINE when it was not there
  std::string status;                            // a reminder's "reminder set — …"
  std::string text;                              // the reminder's text, or the task's
  std::optional<local_dt> fire;
  std::string path;  // a task's daily note
};

// Reads the time and works out the entry; writes nothing, so a caller can name the entry before
// it is written (the chat's tool line). BAD_INPUT "empty text", "bad date: …", "bad time: …".
add_plan plan_add(const add_request &r);

// Carries a plan out: schedules, arms and logs the reminder (or replaces the task line by it), or
// appends the task line and logs "task added". A PASSED plan does nothing.
add_result add_planned(const add_plan &p);

// plan_add, then add_planned.
add_result add_entry(const add_request &r);

struct edit_request {
  std::optional<std::string> text{};  // the new text, trimmed here; none: the record's text
  bool allow_empty_text = false;      // a text empty after trimming is kept rather than BAD_INPUT "empty text"
  local_dt now = now_local();
  std::optional<local_dt> at{};  // the new time asked for; else, when both are given, `clock` on `date`
  std::string date{}, clock{};   // "bad date: …", "bad time: …"; either missing: the stored fire time stays
  std::optional<std::string> length{}, remind{};  // as in edit_reminder
  std::optional<bool> daily{};
  end_from end_base = end_from::FIRE_TIME;
};

// Edits `old` as edit_reminder does, after reading the request into a change.
reminder_edited edit_entry(const reminders::reminder &old, const edit_request &r);
// The same for the reminder with that id; NOT_FOUND "no reminder <id>".
reminder_edited edit_entry(std::string_view id, const edit_request &r);

// A date of a request: empty is the day of `now`, anything else an ISO date or date-time.
// BAD_INPUT "bad date: …".
local_date day_or_today(std::string_view value, local_dt now);
// A date that must be YYYY-MM-DD and nothing else. BAD_INPUT "bad date: …".
local_date exact_day(std::string_view value);

}  // namespace ossel::day
