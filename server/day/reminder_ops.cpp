/*
 * Edits and cancels reminders on top of the store and the scheduler. An edit works out the new
 * fire time and end and adds the new record. It then disarms and removes the old one. If that
 * removal throws, it tries to remove the new record, rearms the old one and rethrows. Cancelling
 * reads the record, disarms and removes it, and logs its text.
 */
#include "server/day/reminder_ops.h"

#include <chrono>

#include "server/day/parse.h"
#include "server/day/scheduler.h"
#include "server/day/timeline.h"
#include "server/frame/domain_error.h"
#include "server/vault/logs.h"

namespace ossel::day {

namespace chr = std::chrono;

namespace {

// Puts a reminder whose timer was disarmed back on its timer: fire ahead, else expire at a later end.
void _rearm(const reminders::reminder &rec) {
  const auto now = now_local();
  const auto text = rec.text.value_or("");
  // A fire time ahead gets a "fire" timer. Otherwise an end still ahead gets an "expire" timer,
  // and with neither no timer is armed.
  if (auto at = reminders::fire_time(rec); at && *at > now) {
    arm_timer(rec.id, *at, "fire", text);
  } else if (rec.end_when) {
    if (auto end = parse_iso_local(*rec.end_when); end && *end > now) arm_timer(rec.id, *end, "expire", text);
  }
}

}  // namespace

reminder_edited edit_reminder(const reminders::reminder &old, const reminder_change &change, local_dt now) {
  const auto asked = change.when ? change.when : reminders::fire_time(old);
  if (!asked) throw frame::domain_error(frame::fault_kind::FAILED, "record missing when");
  local_dt fire = *asked;
  // A missing or empty remind choice means no offset.
  const auto offset = chr::minutes(change.remind && !change.remind->empty() ? remind_offset_minutes(*change.remind) : 0);
  // The end base decides whether the offset is taken before or after the end is worked out. Asked
  // 17:00, "15 min before", length "30 min": FIRE_TIME fires 16:45 and ends 17:15; CLOCK_TIME
  // fires 16:45 and ends 17:30.
  if (change.end_base == end_from::FIRE_TIME) fire -= offset;
  std::optional<local_dt> end;
  // No length keeps the old end, parsed from its stored text. A length that does not parse leaves
  // `end` empty, so the new record has no end.
  if (!change.length) end = old.end_when ? parse_iso_local(*old.end_when) : std::nullopt;
  else if (auto minutes = parse_duration_minutes(*change.length)) end = fire + chr::minutes(*minutes);
  if (change.end_base == end_from::CLOCK_TIME) fire -= offset;
  std::optional<std::string> recur = old.recur;
  // true sets "daily", false clears the recurrence, absent keeps the old one.
  if (change.daily) recur = *change.daily ? std::optional<std::string>("daily") : std::nullopt;

  const auto added = reminders::add(fire, change.text, recur, end);
  // The old timer is disarmed before the store removal; the catch below arms it again if removal
  // throws.
  cancel_scheduled(old.id);
  try {
    reminders::remove(old.id);
  } catch (...) {
    try {
      reminders::remove(added.id);
    } catch (const std::exception &) {
      // Both records stay; the old one is armed again below, the new one stays unarmed.
    }
    _rearm(old);
    throw;
  }
  return {announce_reminder(added, fire, end, now), fire, end, change.text};
}

std::optional<std::string> cancel_reminder(const std::string &id) {
  const auto rec = reminders::get(id);
  if (!rec) return std::nullopt;
  cancel_scheduled(id);
  reminders::remove(id);
  const std::string text = rec->text.value_or("");
  // Logs the record's text, empty when it had none, stamped with the current local time.
  vault::log_activity("reminder canceled", text, to_vault_time(now_local()));
  return text;
}

}  // namespace ossel::day
