/*
 * Converts between the system clock, ISO text and the naive local_dt type. now_local shifts the
 * UTC instant by the offset localtime_r reports for it, so all later arithmetic treats the value
 * as wall-clock time. parse_iso_local reads the fixed-width forms and the fmt_* functions write
 * them. hour_of, minute_of and the formatters split a moment into its day (date_of) and the time
 * elapsed since that day's midnight.
 */
#include "server/day/clock.h"

#include <ctime>
#include <cstdio>

namespace ossel::day {

namespace chr = std::chrono;

local_dt now_local() {
  const auto sys = chr::system_clock::now();
  const auto us = chr::duration_cast<chr::microseconds>(sys.time_since_epoch());
  // floor rather than a plain cast, so a time before the epoch still rounds down to the whole
  // second localtime_r is given.
  const std::time_t secs = static_cast<std::time_t>(chr::floor<chr::seconds>(us).count());
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  // The wall clock's own offset, so DST and zone changes follow the system at every call.
  const auto off = chr::seconds(tm.tm_gmtoff);
  // Microseconds since the epoch plus the zone offset; 12:00 UTC with tm_gmtoff 7200 becomes 14:00
  // local.
  return local_dt(us + off);
}

namespace {

// Reads exactly n decimal digits starting at `at`, with no sign. On any failure `out` is left
// untouched.
bool _digits(std::string_view s, std::size_t at, std::size_t n, int &out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::optional<local_dt> parse_iso_local(std::string_view s) {
  int y, mo, d;
  // The size check keeps indexes 4 and 7 in range before they are read.
  if (s.size() < 10 || !_digits(s, 0, 4, y) || s[4] != '-' || !_digits(s, 5, 2, mo) || s[7] != '-' ||
      !_digits(s, 8, 2, d))
    return std::nullopt;
  const chr::year_month_day ymd{chr::year(y), chr::month(static_cast<unsigned>(mo)),
                                chr::day(static_cast<unsigned>(d))};
  // ymd.ok() rejects month 0 or 13 and a day past the month's end, such as a 31st in a 30-day
  // month.
  if (!ymd.ok()) return std::nullopt;
  local_dt out = local_dt(local_date(ymd));
  if (s.size() == 10) return out;
  if (s[10] != 'T' && s[10] != ' ') return std::nullopt;
  std::size_t i = 11;
  int h = 0, mi = 0, se = 0;
  long us = 0;
  // The hour is required after the separator. Minutes are optional, seconds need minutes, and a
  // fraction needs seconds.
  if (!_digits(s, i, 2, h)) return std::nullopt;
  i += 2;
  if (i < s.size() && s[i] == ':') {
    if (!_digits(s, i + 1, 2, mi)) return std::nullopt;
    i += 3;
    if (i < s.size() && s[i] == ':') {
      if (!_digits(s, i + 1, 2, se)) return std::nullopt;
      i += 3;
      if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        ++i;
        const std::size_t start = i;
        // Fraction digits weigh 100000, 10000, and so on: ".5" gives 500000 µs and ".123" gives
        // 123000. From the seventh digit on, scale is 0, so further digits are read but add
        // nothing.
        long scale = 100000;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
          us += (s[i] - '0') * scale;
          scale /= 10;
          ++i;
        }
        if (i == start) return std::nullopt;
      }
    }
  }
  if (i != s.size()) return std::nullopt;  // a zone designator or stray text: not a local time
  // Ranges are checked only after the whole text has been read; an hour of 24 or a second of 60
  // gives no value.
  if (h > 23 || mi > 59 || se > 59) return std::nullopt;
  return out + chr::hours(h) + chr::minutes(mi) + chr::seconds(se) + chr::microseconds(us);
}

local_dt floor_minute(local_dt t) { return chr::floor<chr::minutes>(t); }
// floor, not truncation, so moments before 1970 still land on their own day.
local_date date_of(local_dt t) { return chr::floor<chr::days>(t); }
local_dt at_time(local_date d, int hour, int minute) {
  return local_dt(d) + chr::hours(hour) + chr::minutes(minute);
}

std::string fmt_date(local_date d) {
  const chr::year_month_day ymd{d};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

// Time since that day's midnight, floored to whole hours, so always 0 to 23.
int hour_of(local_dt t) { return static_cast<int>(chr::floor<chr::hours>(t - local_dt(date_of(t))).count()); }
// Example: 14:37 is 877 minutes after midnight, and 877 % 60 = 37.
int minute_of(local_dt t) { return static_cast<int>(chr::floor<chr::minutes>(t - local_dt(date_of(t))).count() % 60); }

std::string fmt_minute(local_dt t) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", hour_of(t), minute_of(t));
  return fmt_date(date_of(t)) + "T" + buf;
}

std::string fmt_second(local_dt t) {
  // Seconds since midnight modulo 60, the same way minute_of gets minutes.
  const auto secs = chr::floor<chr::seconds>(t - local_dt(date_of(t))).count() % 60;
  char buf[8];
  std::snprintf(buf, sizeof buf, ":%02d", static_cast<int>(secs));
  return fmt_minute(t) + buf;
}

vault::local_time to_vault_time(local_dt t) {
  const chr::year_month_day ymd{date_of(t)};
  const auto secs = chr::floor<chr::seconds>(t - local_dt(date_of(t))).count() % 60;
  return vault::local_time{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                           static_cast<int>(static_cast<unsigned>(ymd.day())), hour_of(t), minute_of(t),
                           static_cast<int>(secs)};
}

std::string fmt_weekday(local_dt t) {
  static const char *names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // c_encoding numbers Sunday 0 through Saturday 6, the order of the table.
  return names[chr::weekday(date_of(t)).c_encoding()];
}

}  // namespace ossel::day
