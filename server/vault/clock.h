// Local wall-clock moments and the fixed time texts of notes and logs. Operations that stamp
// text take a `local_time` so callers (and tests) can fix the moment; the default is now.
#pragma once
#include <chrono>
#include <string>

namespace ossel::vault {

// A local wall-clock moment, already broken down (month 1-12, hour 0-23).
struct local_time {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The present moment on the local clock.
local_time local_now();

// A system-clock moment on the local clock.
local_time to_local(std::chrono::system_clock::time_point t);

// The same wall-clock moment `days` calendar days later (negative: earlier); time of day kept.
local_time add_days(const local_time &t, int days);

// "YYYY-MM-DD".
std::string iso_date(const local_time &t);

// "9:05 AM", "12:30 PM", "12:05 AM": the 12-hour clock of notes and logs.
std::string fmt_clock(const local_time &t);

// Creation stamp of the metadata header: "05/24/2026 4:16pm".
std::string format_created(const local_time &t);

// True when `text` is a real calendar date in the form YYYY-MM-DD.
bool valid_iso_date(const std::string &text);

}  // namespace ossel::vault
