// A user's day from its two sources, task lines in daily notes and reminders; and the one
// operation that creates reminders for the day view and the assistant.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/day/clock.h"
#include "server/day/reminders.h"

namespace ossel::day {

struct TimelineItem {
  std::string kind;  // "reminder", "task_open", "task_done"
  std::optional<local_dt> when;
  std::string text;
  std::string source;  // the daily's vault path, or "reminders.json"
  std::optional<std::string> rid;
  std::string raw;  // a task's line exactly as in the note; empty for reminders
};

struct timeline_day {
  local_date date;
  std::vector<TimelineItem> items;
};
using timeline = std::vector<timeline_day>;

// A task item with its line exactly as in the note.
struct day_task {
  TimelineItem item;
  std::string raw;
};

// The task lines of `date`'s daily, in file order, leaving out lines whose time tag names another
// date; a missing or unreadable daily gives none.
std::vector<day_task> day_task_items(local_date date);

// Pending reminders of today..today+days and today's tasks; today's row is always there.
timeline build_timeline(std::optional<local_dt> now = std::nullopt, int days = 30);

// Pending reminders and the tasks of every date from today to today+days; only dates with items.
timeline extended_timeline(local_dt now, int days);

// "reminder set — <text> · in 7h 0m (5:00 PM)"; a fire time 24 hours or more ahead shows "Tue 9:00 AM".
std::string reminder_status(local_dt fire, std::string_view text, local_dt now);

// Arms a stored reminder's fire timer, records "reminder set" and returns the status text.
std::string announce_reminder(const reminders::reminder &rec, local_dt fire, std::optional<local_dt> end,
                               local_dt now);

// Stores, arms and logs a reminder; returns its status text. A failure to store is thrown.
std::string schedule_reminder(local_dt fire, std::string_view text, std::optional<std::string> recur = std::nullopt,
                               std::optional<local_dt> end = std::nullopt);

}  // namespace ossel::day
