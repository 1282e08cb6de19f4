// Reminder timers: one scheduler thread with a time-ordered queue of armed timers (at most one
// per reminder id), the fire and expire actions, and the start-up pass.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "server/day/clock.h"

namespace ossel::day {

// The longest delay for which a timer is armed: 30 days.
inline constexpr double MAX_DELAY_S = 2592000.0;

// Arms (or re-arms) the id's timer for `moment`; `action` "fire" fires, anything else expires.
// A moment in the past or more than 30 days ahead arms nothing and leaves an existing timer alone.
void arm_timer(const std::string &id, local_dt moment, std::string_view action, const std::string &text);

// Disarms the id's timer. When an action of that id is running it is waited for, so once this
// returns nothing of the id is running or armed (unless someone else arms it again).
void cancel_scheduled(const std::string &id);

// Once at start: missed one-shot reminders are reported and removed, daily ones moved on, the rest armed.
void reschedule_pending_on_startup();

// The moment the id's timer is armed for, if any (for tests and diagnostics).
std::optional<local_dt> armed_at(const std::string &id);
std::size_t armed_count();

}  // namespace ossel::day
