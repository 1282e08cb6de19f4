// Reminders that already fired on a day, so the day view can keep showing them as done after
// the store has let them go. Read from the day's activity log, where every firing is recorded.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "server/day/clock.h"

namespace ossel::day {

struct fired_reminder {
  local_dt when;     // the minute it fired
  std::string text;  // the reminder's text
};

// The "reminder fired" lines of an activity log text that fall on `day`, in log order.
std::vector<fired_reminder> parse_fired(std::string_view activity, local_date day);

// The reminders that fired on `day`; none when its activity log is missing or unreadable.
std::vector<fired_reminder> fired_on(local_date day);

}  // namespace ossel::day
