/*
 * Scans an activity log text line by line for "reminder fired" entries dated on one day and turns
 * each 12-hour clock into that day's local time. fired_on loads the day's log from the vault and
 * answers a domain_error with no entries.
 */
#include "server/day/fired.h"

#include <charconv>

#include "server/frame/pattern.h"
#include "server/vault/logs.h"
#include "server/vault/paths.h"

namespace ossel::day {

namespace {

int _number(std::string_view digits) {
  int n = 0;
  // A failed conversion leaves n at 0; the pattern already guarantees one or two digits.
  std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return n;
}

}  // namespace

std::vector<fired_reminder> parse_fired(std::string_view activity, local_date day) {
  // "2026-05-24 6:00 PM · reminder fired · <text>", as the activity log writes it.
  static const frame::pattern line(
      "^(\\d{4}-\\d{2}-\\d{2}) (\\d{1,2}):(\\d{2}) (AM|PM) \u00b7 reminder fired \u00b7 (.+?)\\r?$");
  const std::string date = fmt_date(day);
  std::vector<fired_reminder> out;
  for (std::size_t from = 0; from < activity.size();) {
    std::size_t nl = activity.find('\n', from);
    if (nl == std::string_view::npos) nl = activity.size();
    const auto m = line.full_match(activity.substr(from, nl - from));
    // When the last line has no newline, nl is the size, so `from` passes the end and the loop
    // stops.
    from = nl + 1;
    if (!m || m->view(1) != date) continue;
    // 12-hour to 24-hour: 12 AM → 0, 12 PM → 12, 6 PM → 18.
    int hour = _number(m->view(2)) % 12;
    if (m->view(4) == "PM") hour += 12;
    const int minute = _number(m->view(3));
    // Minutes 60–99 fit the two-digit pattern, so they are skipped here.
    if (minute > 59) continue;
    out.push_back({at_time(day, hour, minute), m->str(5)});
  }
  return out;
}

std::vector<fired_reminder> fired_on(local_date day) {
  try {
    return parse_fired(vault::load_activity_for_date(fmt_date(day)), day);
  } catch (const frame::domain_error &) {
    return {};  // no place for the day's log: nothing fired there
  }
}

}  // namespace ossel::day
