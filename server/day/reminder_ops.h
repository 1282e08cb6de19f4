// Reminder operations shared by the day routes and the assistant's tools.
#pragma once
#include <optional>
#include <string>

#include "server/day/clock.h"
#include "server/day/reminders.h"

namespace ossel::day {

// What a new length counts from when the reminder also fires early to remind before its time.
enum class end_from {
  FIRE_TIME,   // the fire time, after the remind-before offset (the day view's edit)
  CLOCK_TIME,  // the time asked for, before the offset (the assistant's edit)
};

// An edit; an empty member keeps the record's value.
struct reminder_change {
  std::string text;                   // trimmed, not empty
  std::optional<local_dt> when;       // none: the stored fire time
  std::optional<std::string> length;  // a duration; one that does not parse drops the end
  std::optional<std::string> remind;  // a remind-before choice
  std::optional<bool> daily;
  end_from end_base = end_from::FIRE_TIME;
};

struct reminder_edited {
  std::string status;  // "reminder set — …"
  local_dt when;
  std::optional<local_dt> end;
  std::string text;  // the text stored
};

// Replaces `old` by the edited record (stored before the old one goes, so a failing write never
// loses it), arms it and records "reminder set". FAILED "record missing when".
reminder_edited edit_reminder(const reminders::reminder &old, const reminder_change &change,
                              local_dt now = now_local());

// Disarms and removes the reminder and records "reminder canceled"; its text, or none when no
// reminder has the id.
std::optional<std::string> cancel_reminder(const std::string &id);

}  // namespace ossel::day
