// Task lines of a day's daily note changed from the day views: checked on or off in place, or
// turned into a reminder in one step.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "server/day/clock.h"

namespace ossel::day {

// How a change to one task line went.
enum class task_outcome {
  CHANGED,  // done (or already so)
  NO_NOTE,  // the day has no daily note
  NO_LINE,  // no line of it equals the line asked for (any more)
};

struct task_toggled {
  task_outcome outcome = task_outcome::CHANGED;
  std::string raw;  // the line as it is now
};

// Checks ("- [x]") or unchecks ("- [ ]") the first line of `date`'s daily equal to `raw` (trailing
// white space aside), changing only its state character. BAD_INPUT when `raw` is no task line,
// FAILED "save failed: …" when the note cannot be written.
task_toggled set_task_done(local_date date, std::string_view raw, bool done);

struct task_reminded {
  task_outcome outcome = task_outcome::CHANGED;
  std::string status;  // "reminder set — …"
  std::string text;    // the task's text, now the reminder's
};

// Replaces the task line `raw` of `date`'s daily by a reminder of its text at `fire`: the
// reminder is stored, the line removed, then the reminder armed. When the line cannot be removed
// the stored reminder is dropped again, so the task never exists twice. BAD_INPUT when `raw` is
// no task line, FAILED "save failed: …".
task_reminded remind_task(local_date date, std::string_view raw, local_dt fire,
                          std::optional<std::string> recur = std::nullopt, std::optional<local_dt> end = std::nullopt);

}  // namespace ossel::day
