// Daily notes and task lines: where a day's note lives, its template, the task-line and
// time-tag grammar, and checking off or deleting task lines in place.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/vault/clock.h"

namespace ossel::vault {

// "Dailies/<date>.md" when the vault has a Dailies folder, else "<date>.md"; the date is used as passed.
std::string daily_path(std::string_view date);
// Today's daily path.
std::string daily_path(const local_time &today = local_now());

// The daily's text, or nullopt when no file exists there (a folder or bad path is an error).
std::optional<std::string> get_daily(std::string_view date);
std::optional<std::string> get_daily(const local_time &today = local_now());

struct dated_text {
  std::string date;  // YYYY-MM-DD
  std::string text;
};

// Today and the n-1 days before it, newest first, leaving out missing or empty dailies.
std::vector<dated_text> recent_dailies(int n = 7, const local_time &today = local_now());

// What a new daily starts with: "created : <stamp>\ntags : \n\n".
std::string new_daily_template(const local_time &t = local_now());

// A task's time from its time tag (24-hour clock).
struct task_time {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

// A task line in the reading form of the day views and the agenda.
struct task_line {
  bool done = false;
  std::string text;                // the rest of the line with every time tag removed, trimmed
  std::optional<task_time> when;   // from the first time tag, when its values are possible
};

// Parses one line in the reading form ("- [ ] x", "  -  [X]  y"); nullopt when it is no task.
std::optional<task_line> parse_task_line(std::string_view line);

// Every task line of a text, in order (lines split at "\n").
std::vector<task_line> parse_task_lines(std::string_view text);

// Lines changed (or deleted) and, when the match was ambiguous, the candidate lines.
struct checkbox_result {
  std::vector<std::string> changed;
  std::vector<std::string> ambiguous;
};

// Checks off open tasks ("- [ ]" → "- [x]") whose content contains `match` (case-insensitive).
checkbox_result toggle_checkboxes(std::string_view path, std::string_view match, bool mark_all = false);

// Deletes open and done task lines whose content contains `match`.
checkbox_result delete_checkbox_lines(std::string_view path, std::string_view match, bool mark_all = false);

// What making sure of today's daily did.
enum class daily_outcome {
  CREATED,     // there was none: the template was written
  COMPLETE,    // it already had both header fields
  UPGRADED,    // the missing header lines were put in front of its text
  UNCHANGED,   // it could not be read, or the upgrade could not be written
};

// Makes sure the daily at `path` exists and its header (the lines up to the first blank one)
// has "created" and "tags" fields; check and upgrade share the note's lock so no save falls in
// between. FAILED "create failed: <error>" when a new daily cannot be written.
daily_outcome ensure_daily(std::string_view path, const local_time &now = local_now());

// Deletes the first line of the note that equals `raw` (trailing white space ignored on both);
// false when there is no such line or no note. BAD_INPUT for a bad path, FAILED "save failed: <error>".
bool delete_line(std::string_view path, std::string_view raw);

// Checks tasks off and answers with the status text of the check-off verb and tool; never throws.
// An empty `path` means today's daily. Each completed task records a "task completed" activity line.
std::string complete_task(std::string_view match, std::string_view path = "", bool mark_all = false,
                              const local_time &now = local_now());

}  // namespace ossel::vault
