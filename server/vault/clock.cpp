/*
 * Turns system-clock moments into broken-down local time and prints them as the fixed texts of
 * notes and logs. to_local goes through localtime_r, so the process time zone applies. add_days
 * moves only the date, through the chrono calendar. The formatters print the fields of local_time
 * with snprintf.
 */
#include "server/vault/clock.h"

#include <cstdio>
#include <ctime>

namespace ossel::vault {

namespace {
std::string _two(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}
// Maps hours 0 and 12 to 12 and 13 to 1, as a 12-hour clock reads.
int _hour12(int hour) {
  const int h = hour % 12;
  return h == 0 ? 12 : h;
}
}  // namespace

local_time to_local(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // localtime_r fills the caller's tm rather than the shared static buffer that localtime returns.
  localtime_r(&tt, &tm);
  return local_time{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

local_time local_now() { return to_local(std::chrono::system_clock::now()); }

local_time add_days(const local_time &t, int days) {
  using namespace std::chrono;
  const year_month_day ymd{year{t.year}, month{static_cast<unsigned>(t.month)}, day{static_cast<unsigned>(t.day)}};
  // Counting through sys_days carries into the next month and year: the 31st of January plus one
  // day becomes the 1st of February.
  const year_month_day moved{sys_days(ymd) + std::chrono::days{days}};
  local_time out = t;
  out.year = static_cast<int>(moved.year());
  out.month = static_cast<int>(static_cast<unsigned>(moved.month()));
  out.day = static_cast<int>(static_cast<unsigned>(moved.day()));
  return out;
}

std::string iso_date(const local_time &t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

std::string fmt_clock(const local_time &t) {
  // Minutes are padded to two digits and the hour is not, giving "9:05 AM".
  return std::to_string(_hour12(t.hour)) + ":" + _two(t.minute) + (t.hour < 12 ? " AM" : " PM");
}

std::string format_created(const local_time &t) {
  char buf[48];
  // Uses the same hour rule as fmt_clock, but with lowercase am or pm and no space before it.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %d:%02d%s", t.month, t.day, t.year, _hour12(t.hour), t.minute,
                t.hour < 12 ? "am" : "pm");
  return buf;
}

bool valid_iso_date(const std::string &text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // Every digit position is checked first, so stoi only ever sees plain digits.
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  using namespace std::chrono;
  const year_month_day ymd{year{std::stoi(text.substr(0, 4))}, month{static_cast<unsigned>(std::stoi(text.substr(5, 2)))},
                           day{static_cast<unsigned>(std::stoi(text.substr(8, 2)))}};
  // ok() rejects a month of 13 or a 30th of February.
  return ymd.ok();
}

}  // namespace ossel::vault
