// The day-planning routes: one day's items, adding a line, the upcoming list, task deletion,
// and listing, editing and cancelling reminders; plus the reminder event stream.
#include "server/day/routes.h"

#include <algorithm>
#include <chrono>

#include "server/day/entry_ops.h"
#include "server/day/event_route.h"
#include "server/day/fired.h"
#include "server/day/reminder_ops.h"
#include "server/day/reminders.h"
#include "server/day/task_ops.h"
#include "server/day/timeline.h"
#include "server/frame/pattern.h"
#include "server/frame/text.h"
#include "server/vault/daily.h"
#include "server/vault/daily_merge.h"
#include "server/vault/logs.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"

namespace ossel::day {

namespace chr = std::chrono;
using frame::domain_error;
using frame::fault_kind;
using frame::ordered_json;

namespace {

struct TaskDeleteReq {
  std::string date, raw;
};

struct TaskToggleReq {
  std::string date, raw;
  bool done = false;
};

// A missing value is sent as JSON null rather than an empty string.
ordered_json _opt(const std::optional<std::string> &v) { return v ? ordered_json(*v) : ordered_json(nullptr); }
ordered_json _opt_time(const std::optional<local_dt> &v) { return v ? ordered_json(fmt_minute(*v)) : ordered_json(nullptr); }

// A task route whose line is not where the view saw it: no daily, or no such line any more.
void _refuse_missing(task_outcome outcome, const std::string &date) {
  // NO_NOTE → 404 and NO_LINE → 409; any other outcome returns and the route goes on.
  if (outcome == task_outcome::NO_NOTE)
    throw frame::http_error(404, "no daily note for " + date);
  if (outcome == task_outcome::NO_LINE)
    throw frame::http_error(409, std::string("that task line is not in the daily note any more"));
}

void _log(std::string_view event, std::string_view details) {
  // Stamped with the current local time converted to the vault's time form.
  vault::log_activity(event, details, to_vault_time(now_local()));
}

// ---- GET /day ---------------------------------------------------------------------------------

void day_route(const frame::request &req, frame::response &res) {
  frame::query_reader q(req);
  // No date gives an empty string, which day_or_today resolves together with the current time.
  const auto date = q.opt_str("date").value_or("");
  q.done();
  const auto now = now_local();
  const auto day = day_or_today(date, now);
  const auto path = vault::daily_path(fmt_date(day));
  // Both devices' tasks of the day: a sync tool's copy of the daily is merged in first.
  const auto merged = vault::merge_daily_copies(path);
  ordered_json tasks = ordered_json::array();
  for (const auto &t : day_task_items(day))
    tasks.push_back({{"kind", t.item.kind},
                     {"text", t.item.text},
                     {"when", _opt_time(t.item.when)},
                     {"source", t.item.source},
                     {"raw", t.raw}});
  ordered_json rems = ordered_json::array();
  // Only pending reminders whose fire time falls on the requested day. One past its expiry is left
  // to the fired list below.
  for (const auto &[at, rec] : reminders::all_pending(now)) {
    if (date_of(at) != day) continue;
    rems.push_back({{"kind", "reminder"},
                    {"rid", rec.id},
                    {"text", rec.text.value_or("")},
                    {"when", fmt_minute(at)},
                    {"end_when", _opt(rec.end_when)},
                    {"recur", _opt(rec.recur)}});
  }
  // Reminders gone from the store because they fired stay on their day, marked done; one that
  // fired and is still pending (its end ahead) is already listed above.
  ordered_json fired = ordered_json::array();
  for (const auto &f : fired_on(day)) {
    const std::string when = fmt_minute(f.when);
    // A fired log entry is dropped when a pending reminder with the same formatted minute and text
    // is already listed. Fired entries are never compared with each other, so two identical
    // firings both stay.
    const bool listed = std::any_of(rems.begin(), rems.end(), [&](const ordered_json &r) {
      return r["when"] == when && r["text"] == f.text;
    });
    if (!listed) fired.push_back({{"kind", "reminder"}, {"text", f.text}, {"when", when}, {"done", true}});
  }
  frame::reply_json(res, {{"date", fmt_date(day)},
                          {"daily_path", path},
                          {"tasks", tasks},
                          {"reminders", rems},
                          {"fired", fired},
                          {"merged_copies", merged}});
}

// ---- POST /day/add ----------------------------------------------------------------------------

void day_add_route(const frame::request &req, frame::response &res) {
  // Marks writes made during this request as coming from the day view, for as long as the scope
  // lives.
  vault::write_source_scope source(vault::write_source::DAY);
  frame::body_reader b(req);
  add_request r;
  r.date = b.str("date");
  // Only the text is trimmed here. Time, length and remind pass through as given, and daily
  // defaults to false.
  r.text = frame::trim(b.str("text"));
  r.clock = b.opt_str("time");
  r.length = b.opt_str("length");
  r.remind = b.opt_str("remind");
  r.daily = b.opt_bool("daily").value_or(false);
  b.done();

  const auto added = add_entry(r);
  // A reminder reply carries its fire minute. Otherwise the entry became a task in the daily note,
  // and the reply carries that file's path.
  if (added.kind == entry_kind::REMINDER)
    return frame::reply_json(
        res, {{"kind", "reminder"}, {"status", added.status}, {"text", added.text}, {"when", fmt_minute(*added.fire)}});
  frame::reply_json(
      res, {{"kind", "task"}, {"status", "added \u2014 " + added.text}, {"text", added.text}, {"path", added.path}});
}

// ---- PATCH /reminders/{rid} -------------------------------------------------------------------

void reminder_patch_route(const frame::request &req, frame::response &res) {
  // captures[1] is the route pattern's group: the path segment after /reminders/, with no slashes.
  const std::string rid = req.captures[1];
  frame::body_reader b(req);
  edit_request r;
  r.text = b.opt_str("text");
  // A missing date or time becomes an empty string. Text, length, remind and daily stay unset when
  // the body leaves them out.
  r.date = b.opt_str("date").value_or("");
  r.clock = b.opt_str("time").value_or("");
  r.length = b.opt_str("length");
  r.remind = b.opt_str("remind");
  r.daily = b.opt_bool("daily");
  b.done();

  const auto edited = edit_entry(rid, r);
  frame::reply_json(
      res, {{"kind", "reminder"}, {"status", edited.status}, {"text", edited.text}, {"when", fmt_minute(edited.when)}});
}

// ---- DELETE /reminders/{rid} ------------------------------------------------------------------

void reminder_delete_route(const frame::request &req, frame::response &res) {
  const std::string rid = req.captures[1];
  // An unknown id is not an error: the reply says canceled false and already_gone true, so
  // repeating a delete still succeeds.
  if (!cancel_reminder(rid)) return frame::reply_json(res, {{"id", rid}, {"canceled", false}, {"already_gone", true}});
  frame::reply_json(res, {{"id", rid}, {"canceled", true}});
}

// ---- GET /upcoming ----------------------------------------------------------------------------

void upcoming_route(const frame::request &req, frame::response &res) {
  frame::query_reader q(req);
  // Defaults: 14 days ahead, at most 50 items.
  const auto days = q.opt_int("days").value_or(14);
  const auto limit = q.opt_int("limit").value_or(50);
  q.done();
  const auto now = now_local();
  ordered_json items = ordered_json::array();
  // A limit of 0 or less returns an empty list without building the timeline.
  if (limit > 0) {
    // days is clamped to -1..1,000,000 before narrowing to int, so a huge query value cannot
    // overflow the conversion.
    const int n = static_cast<int>(std::clamp<std::int64_t>(days, -1, 1'000'000));
    for (const auto &row : extended_timeline(now, n)) {
      for (const auto &it : row.items) {
        // Keeps only reminders and open tasks. Timed items at or before now are dropped, while
        // untimed items stay.
        if (it.kind != "reminder" && it.kind != "task_open") continue;
        if (it.when && *it.when <= now) continue;
        items.push_back({{"kind", it.kind},
                         {"text", it.text},
                         {"when", _opt_time(it.when)},
                         {"date", fmt_date(row.date)},
                         {"rid", _opt(it.rid)},
                         {"source", it.source}});
        // A task carries its line, which the views' checkbox hands back to /day/task/toggle.
        if (!it.raw.empty()) items.back()["raw"] = it.raw;
        // The limit is checked inside and after the inner loop, so both loops stop once `limit`
        // items are collected.
        if (static_cast<std::int64_t>(items.size()) >= limit) break;
      }
      if (static_cast<std::int64_t>(items.size()) >= limit) break;
    }
  }
  frame::reply_json(res, {{"items", items}});
}

// ---- POST /day/task/delete --------------------------------------------------------------------

void task_delete_route(const frame::request &req, frame::response &res) {
  vault::write_source_scope source(vault::write_source::DAY);
  frame::body_reader b(req);
  TaskDeleteReq r;
  r.date = b.str("date");
  r.raw = b.str("raw");
  b.done();

  const auto path = vault::daily_path(r.date);
  // The reply says ok either way; only an actual removal is logged.
  const bool removed = vault::delete_line(path, r.raw);
  if (removed) {
    // Strips a leading bullet and checkbox, such as "- [x] ", so the log shows the task text
    // alone.
    static const frame::pattern marker(R"(^\s*[-*]\s*\[.?\]\s*)");
    _log("task removed", std::string(frame::trim(marker.replace_all(frame::trim_right(r.raw), ""))));
  }
  frame::reply_json(res, {{"ok", true}, {"path", path}, {"removed", removed}});
}

// ---- POST /day/task/toggle --------------------------------------------------------------------

void task_toggle_route(const frame::request &req, frame::response &res) {
  vault::write_source_scope source(vault::write_source::DAY);
  frame::body_reader b(req);
  TaskToggleReq r;
  r.date = b.str("date");
  r.raw = b.str("raw");
  r.done = b.boolean("done");
  b.done();

  // The date goes through exact_day, and the returned outcome is mapped to 404 or 409 by
  // _refuse_missing.
  const auto toggled = set_task_done(exact_day(r.date), r.raw, r.done);
  _refuse_missing(toggled.outcome, r.date);
  frame::reply_json(res, {{"ok", true}, {"raw", toggled.raw}});
}

// ---- POST /day/task/remind --------------------------------------------------------------------

void task_remind_route(const frame::request &req, frame::response &res) {
  vault::write_source_scope source(vault::write_source::DAY);
  frame::body_reader b(req);
  add_request r;
  r.date = b.str("date");
  // exact_date together with mode REMINDER asks for a reminder on exactly that date, made from the
  // task line given in `raw`.
  r.exact_date = true;
  r.task_line = b.str("raw");
  r.clock = b.opt_str("time");
  r.length = b.opt_str("length");
  r.remind = b.opt_str("remind");
  r.daily = b.opt_bool("daily").value_or(false);
  r.mode = add_mode::REMINDER;
  b.done();

  const auto made = add_entry(r);
  // A one-time reminder whose time has passed would never fire: the task stays a task.
  if (made.kind == entry_kind::PASSED) throw domain_error(fault_kind::BAD_INPUT, "that time has already passed");
  _refuse_missing(made.outcome, r.date);
  frame::reply_json(res,
                    {{"kind", "reminder"}, {"status", made.status}, {"text", made.text}, {"when", fmt_minute(*made.fire)}});
}

// ---- GET /reminders ---------------------------------------------------------------------------

void reminders_route(const frame::request &, frame::response &res) {
  ordered_json list = ordered_json::array();
  // Unlike GET /day, this lists pending reminders of every day and sends the stored `when` text as
  // it is, not reformatted.
  for (const auto &[at, rec] : reminders::all_pending())
    list.push_back({{"id", rec.id},
                    {"text", rec.text.value_or("")},
                    {"when", rec.when.value_or("")},
                    {"end_when", _opt(rec.end_when)},
                    {"recur", _opt(rec.recur)}});
  frame::reply_json(res, {{"reminders", list}});
}

}  // namespace

void register_routes(frame::router &r) {
  // The two id patterns match a single path segment under other methods, so GET /reminders/events
  // stays separate from PATCH and DELETE on /reminders/{rid}.
  r.get  ("/day",                  day_route);
  r.post ("/day/add",              day_add_route);
  r.get  ("/upcoming",             upcoming_route);
  r.post ("/day/task/delete",      task_delete_route);
  r.post ("/day/task/toggle",      task_toggle_route);
  r.post ("/day/task/remind",      task_remind_route);
  r.get  ("/reminders",            reminders_route);
  r.get  ("/reminders/events",     reminder_events_route);
  r.patch(R"(/reminders/([^/]+))", reminder_patch_route);
  r.del  (R"(/reminders/([^/]+))", reminder_delete_route);
}

}  // namespace ossel::day
