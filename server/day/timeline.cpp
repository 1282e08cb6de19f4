/*
 * Builds the day views from two sources: pending reminders, grouped into per-date buckets, and
 * task lines parsed from each date's daily note. build_timeline keeps the reminder dates plus a
 * today row, which alone gets tasks; extended_timeline walks every date in range, adds that date's
 * tasks and drops dates that end up empty. Each row is then sorted by time, with untimed items
 * last. Reminder creation goes through reminders::add, then announce_reminder, which arms the
 * scheduler's fire timer, logs "reminder set" and formats the status text.
 */
#include "server/day/timeline.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "server/day/parse.h"
#include "server/day/scheduler.h"
#include "server/frame/text.h"
#include "server/vault/daily.h"
#include "server/vault/logs.h"
#include "server/vault/paths.h"

namespace ossel::day {

namespace chr = std::chrono;

namespace {

std::optional<local_dt> _task_when(const std::optional<vault::task_time> &t) {
  if (!t) return std::nullopt;
  const chr::year_month_day ymd{chr::year(t->year), chr::month(static_cast<unsigned>(t->month)),
                                chr::day(static_cast<unsigned>(t->day))};
  // An impossible tag date such as 2023-02-30 fails here and counts as untimed, rather than
  // rolling over into March.
  if (!ymd.ok()) return std::nullopt;
  return at_time(local_date(ymd), t->hour, t->minute);
}

// Time ascending, untimed last; equal keys keep their collection order.
void _sort_items(std::vector<TimelineItem> &items) {
  std::stable_sort(items.begin(), items.end(), [](const TimelineItem &a, const TimelineItem &b) {
    // When either side is untimed, a sorts first only if it is timed and b is not; two untimed
    // items compare equal, so the stable sort keeps them in note order.
    if (!a.when || !b.when) return a.when.has_value() && !b.when.has_value();
    return *a.when < *b.when;
  });
}

// Pending reminders whose fire date lies in today..today+days, per date in fire-time order.
std::vector<std::pair<local_date, std::vector<TimelineItem>>> _reminder_buckets(local_dt now, int days) {
  const auto today = date_of(now);
  // The range is inclusive: days = 30 covers 31 dates.
  const auto last = today + chr::days(days);
  std::vector<std::pair<local_date, std::vector<TimelineItem>>> out;
  for (const auto &[at, rec] : reminders::all_pending(now)) {
    const auto d = date_of(at);
    if (d < today || d > last) continue;
    // A bucket starts only when the date differs from the previous entry's, so this relies on
    // all_pending listing reminders in time order.
    if (out.empty() || out.back().first != d) out.push_back({d, {}});
    out.back().second.push_back({"reminder", at, rec.text.value_or(""), "reminders.json", rec.id, ""});
  }
  return out;
}

// Far enough for any calendar a user plans with; keeps date arithmetic and file reads bounded.
constexpr int kMaxDaysAhead = 36600;

}  // namespace

std::vector<day_task> day_task_items(local_date date) {
  const std::string d = fmt_date(date);
  std::optional<std::string> text;
  std::string path;
  try {
    path = vault::daily_path(d);
    text = vault::get_daily(d);
  } catch (const frame::domain_error &) {
    return {};  // a folder in its place or an unreadable note: no tasks
  }
  std::vector<day_task> out;
  if (!text) return out;
  for (const auto line : frame::split_lines(*text)) {
    auto t = vault::parse_task_line(line);
    if (!t) continue;
    auto when = _task_when(t->when);
    // A task tagged for another date is dropped here, even though it sits in this date's note.
    if (when && date_of(*when) != date) continue;  // it belongs to the date its tag names
    out.push_back({{t->done ? "task_done" : "task_open", when, t->text, path, std::nullopt, std::string(line)},
                   std::string(line)});
  }
  return out;
}

timeline build_timeline(std::optional<local_dt> now_opt, int days) {
  const auto now = now_opt.value_or(now_local());
  // Only the upper end is clamped; a negative days leaves no reminder dates, though build_timeline
  // still returns a today row.
  days = std::min(days, kMaxDaysAhead);
  const auto today = date_of(now);
  timeline out;
  for (auto &[d, items] : _reminder_buckets(now, days)) out.push_back({d, std::move(items)});
  auto it = std::find_if(out.begin(), out.end(), [&](const timeline_day &r) { return r.date == today; });
  // Buckets never hold a date before today, so inserting at the front keeps the rows in date
  // order.
  if (it == out.end()) it = out.insert(out.begin(), timeline_day{today, {}});
  for (auto &t : day_task_items(today)) it->items.push_back(std::move(t.item));
  for (auto &row : out) _sort_items(row.items);
  return out;
}

timeline extended_timeline(local_dt now, int days) {
  days = std::min(days, kMaxDaysAhead);
  const auto today = date_of(now);
  timeline out;
  auto buckets = _reminder_buckets(now, days);
  std::size_t b = 0;
  for (int i = 0; i <= days; ++i) {
    const auto d = today + chr::days(i);
    timeline_day row{d, {}};
    // Buckets are in ascending date order within the loop's range, so one forward index pairs each
    // bucket with its date.
    if (b < buckets.size() && buckets[b].first == d) row.items = std::move(buckets[b++].second);
    for (auto &t : day_task_items(d)) row.items.push_back(std::move(t.item));
    if (row.items.empty()) continue;
    _sort_items(row.items);
    out.push_back(std::move(row));
  }
  return out;
}

std::string reminder_status(local_dt fire, std::string_view text, local_dt now) {
  const auto diff = fire - now;
  std::string phrase;
  // At 24 hours or more the weekday and clock are shown instead of a countdown.
  if (diff >= chr::hours(24)) {
    phrase = fmt_weekday(fire) + " " + fmt_clock(fire);
  } else {
    // A fire time already past is clamped to 0, giving "in 0m". Example: 7h 0m 30s is 25230 s, so
    // h = 7 and m = 0, giving "in 7h 0m"; 45 minutes gives "in 45m".
    const long long secs = std::max<long long>(0, chr::duration_cast<chr::seconds>(diff).count());
    const long long h = secs / 3600, m = (secs % 3600) / 60;
    phrase = (h >= 1 ? "in " + std::to_string(h) + "h " + std::to_string(m) + "m" : "in " + std::to_string(m) + "m") +
             " (" + fmt_clock(fire) + ")";
  }
  return "reminder set \u2014 " + std::string(text) + " \u00b7 " + phrase;
}

std::string announce_reminder(const reminders::reminder &rec, local_dt fire, std::optional<local_dt> end,
                               local_dt now) {
  const std::string text = rec.text.value_or("");
  // arm_timer arms nothing for a moment in the past or more than 30 days ahead; the reminder is
  // still logged and a status is still returned.
  arm_timer(rec.id, fire, "fire", text);
  // Eight bytes hold "HH:MM" and its terminator; snprintf truncates anything longer.
  char hm[8];
  std::snprintf(hm, sizeof hm, "%02d:%02d", hour_of(fire), minute_of(fire));
  std::string details = text + " \u00b7 " + fmt_date(date_of(fire)) + " " + hm;
  if (rec.recur == "daily") details += " \u00b7 daily";
  if (end) {
    std::snprintf(hm, sizeof hm, "%02d:%02d", hour_of(*end), minute_of(*end));
    details += std::string(" \u00b7 ends ") + hm;
  }
  vault::log_activity("reminder set", details, to_vault_time(now));
  return reminder_status(fire, text, now);
}

std::string schedule_reminder(local_dt fire, std::string_view text, std::optional<std::string> recur,
                               std::optional<local_dt> end) {
  const auto now = now_local();
  // If storing throws, nothing has been armed or logged yet.
  const auto rec = reminders::add(fire, text, std::move(recur), end);
  return announce_reminder(rec, fire, end, now);
}

}  // namespace ossel::day
