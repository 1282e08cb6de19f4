// Naive local wall-clock times, as reminders, notes and logs use them: no time zone, calendar
// arithmetic only (a day is always 24 hours here).
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "server/vault/clock.h"

namespace ossel::day {

using local_dt = std::chrono::local_time<std::chrono::microseconds>;
using local_date = std::chrono::local_days;

// The current local wall-clock time.
local_dt now_local();

// ISO 8601 local date or date-time: "YYYY-MM-DD", optionally followed by "T" or a space and
// HH[:MM[:SS[.fraction]]]. A time-zone designator or an impossible date gives no value.
std::optional<local_dt> parse_iso_local(std::string_view text);

// Seconds and fractions cut off.
local_dt floor_minute(local_dt t);
local_date date_of(local_dt t);
local_dt at_time(local_date d, int hour, int minute);

std::string fmt_date(local_date d);           // YYYY-MM-DD
std::string fmt_minute(local_dt t);           // YYYY-MM-DDTHH:MM
std::string fmt_second(local_dt t);           // YYYY-MM-DDTHH:MM:SS
std::string fmt_weekday(local_dt t);          // Mon, Tue, ...
int hour_of(local_dt t);
int minute_of(local_dt t);

// The same moment in the vault store's broken-down form (seconds kept, fractions dropped).
vault::local_time to_vault_time(local_dt t);

}  // namespace ossel::day
