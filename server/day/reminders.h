// The reminder store: every scheduled reminder in one file, <data>/reminders.json. It stores,
// loads and lists; timers and events live in the scheduler.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/day/clock.h"

namespace ossel::day::reminders {

// One record as stored; a member that is missing or not text has no value.
struct reminder {
  std::string id;
  std::optional<std::string> when;
  std::optional<std::string> text;
  std::optional<std::string> recur;
  std::optional<std::string> end_when;
};

// A record paired with its parsed fire time.
struct timed {
  local_dt at;
  reminder rec;
};

std::filesystem::path store_path();

// Stores a new record (id from a random UUID, times cut to the minute) and returns it.
reminder add(local_dt when, std::string_view text, std::optional<std::string> recur = std::nullopt,
             std::optional<local_dt> end = std::nullopt);
// Drops every record with the id; the file is written even when none matched.
void remove(std::string_view id);
std::optional<reminder> get(std::string_view id);
// Moves the first record with the id; without `end` its end stays. False when no record has the id.
bool update_when(std::string_view id, local_dt when, std::optional<local_dt> end = std::nullopt);
// `end_when` when present and not empty, else `when`; no value when the chosen one does not parse.
std::optional<local_dt> expiry(const reminder &r);
// Expiry strictly after now, by fire time (file order on ties).
std::vector<timed> all_pending(std::optional<local_dt> now = std::nullopt);
// Expiry at or before now, same order.
std::vector<timed> past_due(std::optional<local_dt> now = std::nullopt);
// Case-insensitive text match over every record with a readable fire time, whatever its expiry.
std::vector<timed> find_by_text(std::string_view match);

// The parsed `when` of a record.
std::optional<local_dt> fire_time(const reminder &r);

}  // namespace ossel::day::reminders
