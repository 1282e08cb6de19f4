// The small parsers of the day view: a time at the end of a line, a clock text, a length and a
// remind-me-before choice; and the clock text every status shows.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "server/day/clock.h"

namespace ossel::day {

struct clock_hm {
  int hour = 0;  // 0-23
  int minute = 0;
  bool operator==(const clock_hm &) const = default;
};

// "call mom at 5" → ("call mom", 17:00); no body or no time → nullopt.
struct body_and_time {
  std::string body;
  clock_hm time;
};
std::optional<body_and_time> parse_time_at_end(std::string_view text);

// "5" → 05:00, "5pm" → 17:00, "12a" → 00:00; anything else → nullopt.
std::optional<clock_hm> parse_clock_string(std::string_view text);

// "30 min" → 30, "2 hours" → 120, "90" → 90; "0", "none", "1.5 hours" → nullopt.
std::optional<long long> parse_duration_minutes(std::string_view text);

// "at time" 0, "5 min before" 5, "15 min before" 15, "30 min before" 30, "1 hour before" 60.
extern const std::map<std::string, int, std::less<>> REMIND_OFFSET_MAP;
// The offset of a choice; any other text is 0.
int remind_offset_minutes(std::string_view choice);

// "9:05 AM", "12:30 PM".
std::string fmt_clock(local_dt t);

}  // namespace ossel::day
