/*
 * Parses the day view's small text inputs: a clock time at the end of a line, a clock time on its
 * own, a length in minutes or hours, and a remind-before choice. The clock parsers match
 * case-insensitive patterns. They convert 12-hour forms to 24-hour and return nullopt for an hour
 * above 23 or a minute above 59. The duration parser lowercases its input first and caps the
 * result at a billion minutes.
 */
#include "server/day/parse.h"

#include "server/frame/pattern.h"
#include "server/frame/text.h"

namespace ossel::day {

namespace {

const frame::pattern &_time_at_end() {
  static const frame::pattern p(
      R"(\s*(?:[@,\-]\s*|\bat\s+)?([0-9]{1,2})(?::([0-9]{2}))?\s*(am|pm|a|p)?\s*$)", "i");
  return p;
}

int _number(std::string_view digits) {
  int v = 0;
  // Only fed the one- or two-digit groups of this file's patterns, so the value stays below 100.
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

const std::map<std::string, int, std::less<>> REMIND_OFFSET_MAP = {
    {"at time", 0}, {"5 min before", 5}, {"15 min before", 15}, {"30 min before", 30}, {"1 hour before", 60},
};

int remind_offset_minutes(std::string_view choice) {
  auto it = REMIND_OFFSET_MAP.find(choice);
  // An unknown or empty choice gives 0, the "at time" offset.
  return it == REMIND_OFFSET_MAP.end() ? 0 : it->second;
}

std::optional<body_and_time> parse_time_at_end(std::string_view text) {
  // The leftmost position from which a time specification runs to the end of the text.
  auto m = _time_at_end().search(text);
  if (!m) return std::nullopt;
  std::string_view body = text.substr(0, m->begin());
  // Trims separators the match left behind. For "pay rent, @ 9" the match starts at " @ 9", and
  // "pay rent," is cut back to "pay rent".
  while (!body.empty() && (body.back() == ' ' || body.back() == ',' || body.back() == '-' || body.back() == '@'))
    body.remove_suffix(1);
  // A line that is only a time, such as "5pm", has no body, so it is not split.
  if (body.empty()) return std::nullopt;
  int hour = _number(m->view(1));
  const int minute = m->has(2) ? _number(m->view(2)) : 0;
  const std::string half = m->has(3) ? frame::to_lower(m->view(3)) : "";
  bool pm = half == "p" || half == "pm";
  const bool am = half == "a" || half == "am";
  // Without am/pm, hours 1–7 become afternoon: "at 5" → 17:00. "at 8" stays 08:00 and "at 0" stays
  // 00:00.
  if (half.empty() && hour >= 1 && hour <= 7) pm = true;  // "at 5" means the afternoon
  if (pm && hour < 12) hour += 12;
  if (am && hour == 12) hour = 0;
  if (hour > 23 || minute > 59) return std::nullopt;
  return body_and_time{std::string(body), {hour, minute}};
}

std::optional<clock_hm> parse_clock_string(std::string_view text) {
  static const frame::pattern p(R"(([0-9]{1,2})(?::([0-9]{2}))?\s*(am|pm|a|p)?)", "i");
  const auto t = frame::trim(text);
  if (t.empty()) return std::nullopt;
  auto m = p.full_match(t);
  if (!m) return std::nullopt;
  int hour = _number(m->view(1));
  const int minute = m->has(2) ? _number(m->view(2)) : 0;
  const std::string half = m->has(3) ? frame::to_lower(m->view(3)) : "";
  // Unlike parse_time_at_end there is no afternoon guess: a bare "5" is 05:00.
  if ((half == "p" || half == "pm") && hour < 12) hour += 12;
  if ((half == "a" || half == "am") && hour == 12) hour = 0;
  if (hour > 23 || minute > 59) return std::nullopt;
  return clock_hm{hour, minute};
}

std::optional<long long> parse_duration_minutes(std::string_view text) {
  static const frame::pattern p(R"(([0-9]+)\s*(min|mins|minute|minutes|m|hr|hrs|hour|hours|h)?)");
  // Lowercased first, because the duration pattern has no case-insensitive flag; "2 Hours" then
  // matches.
  const std::string t = frame::to_lower(frame::trim(text));
  if (t.empty() || t == "none") return std::nullopt;
  auto m = p.full_match(t);
  if (!m) return std::nullopt;
  // Lengths beyond a few thousand years cannot be placed on any calendar: no length.
  constexpr long long kMaxMinutes = 1'000'000'000;
  long long n = 0;
  // The bound is checked per digit, so an arbitrarily long digit string cannot overflow long long.
  for (char c : m->view(1)) {
    n = n * 10 + (c - '0');
    if (n > kMaxMinutes) return std::nullopt;
  }
  // Any unit starting with 'h' means hours ("2h" → 120); the other units, or none, mean minutes.
  if (m->has(2) && m->view(2).front() == 'h') n *= 60;
  // Zero is no length. Hours are checked again after multiplying: 20000000 hours → 1.2e9 minutes →
  // nullopt.
  if (n == 0 || n > kMaxMinutes) return std::nullopt;
  return n;
}

std::string fmt_clock(local_dt t) { return vault::fmt_clock(to_vault_time(t)); }

}  // namespace ossel::day
