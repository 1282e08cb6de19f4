// The day-planning routes: one day's items, adding a line, the upcoming list, task deletion,
// and listing, editing and cancelling reminders; plus the reminder event stream.
#include "server/day/routes.h"

#include <algorithm>
#include <chrono>

#include "server/day/event_route.h"
#include "server/day/fired.h"
#include "server/day/parse.h"
#include "server/day/reminders.h"
#include "server/day/scheduler.h"
#include "server/day/timeline.h"
#include "server/frame/file_lock.h"
#include "server/frame/pattern.h"
#include "server/frame/text.h"
#include "server/vault/daily.h"
#include "server/vault/logs.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"

namespace ossel::day {

namespace chr = std::chrono;
using frame::http_error;
using frame::ordered_json;

namespace {

struct DayAddReq {
  std::string date, text;
  std::optional<std::string> time, length, remind;
  bool daily = false;
};

struct ReminderPatchReq {
  std::optional<std::string> text, date, time, length, remind;
  std::optional<bool> daily;
};

struct TaskDeleteReq {
  std::string date, raw;
};

ordered_json _opt(const std::optional<std::string> &v) { return v ? ordered_json(*v) : ordered_json(nullptr); }
ordered_json _opt_time(const std::optional<local_dt> &v) { return v ? ordered_json(fmt_minute(*v)) : ordered_json(nullptr); }

// An empty value is today; anything else must be an ISO date or date-time.
local_date _day_of(const std::string &value, local_dt now) {
  if (value.empty()) return date_of(now);
  auto t = parse_iso_local(value);
  if (!t) throw http_error(400, "bad date: " + vault::quoted(value));
  return date_of(*t);
}

void _log(std::string_view event, std::string_view details) {
  vault::log_activity(event, details, to_vault_time(now_local()));
}

// ---- GET /day ---------------------------------------------------------------------------------

void day_route(const httplib::Request &req, httplib::Response &res) {
  frame::query_reader q(req);
  const auto date = q.opt_str("date").value_or("");
  q.done();
  const auto now = now_local();
  const auto day = _day_of(date, now);
  const auto path = vault::daily_path(fmt_date(day));
  ordered_json tasks = ordered_json::array();
  for (const auto &t : _task_items(day))
    tasks.push_back({{"kind", t.item.kind},
                     {"text", t.item.text},
                     {"when", _opt_time(t.item.when)},
                     {"source", t.item.source},
                     {"raw", t.raw}});
  ordered_json rems = ordered_json::array();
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
    const bool listed = std::any_of(rems.begin(), rems.end(), [&](const ordered_json &r) {
      return r["when"] == when && r["text"] == f.text;
    });
    if (!listed) fired.push_back({{"kind", "reminder"}, {"text", f.text}, {"when", when}, {"done", true}});
  }
  frame::reply_json(res, {{"date", fmt_date(day)},
                          {"daily_path", path},
                          {"tasks", tasks},
                          {"reminders", rems},
                          {"fired", fired}});
}

// ---- POST /day/add ----------------------------------------------------------------------------

void day_add_route(const httplib::Request &req, httplib::Response &res) {
  vault::write_source_scope source(vault::write_source::DAY);
  frame::body_reader b(req);
  DayAddReq r;
  r.date = b.str("date");
  r.text = b.str("text");
  r.time = b.opt_str("time");
  r.length = b.opt_str("length");
  r.remind = b.opt_str("remind");
  r.daily = b.opt_bool("daily").value_or(false);
  b.done();

  const std::string raw(frame::trim(r.text));
  if (raw.empty()) throw http_error(400, std::string("empty text"));
  const auto now = now_local();
  const auto day = _day_of(r.date, now);
  std::string body = raw;
  std::optional<local_dt> when;
  if (r.time && !r.time->empty()) {
    if (auto hm = _parse_clock_string(*r.time)) when = at_time(day, hm->hour, hm->minute);
  }
  if (!when) {
    if (auto parsed = _parse_time_at_end(raw)) {
      when = at_time(day, parsed->time.hour, parsed->time.minute);
      body = parsed->body;
    }
  }
  std::optional<local_dt> end;
  if (when && r.length && !r.length->empty()) {
    if (auto minutes = _parse_duration_minutes(*r.length)) end = *when + chr::minutes(*minutes);
  }
  if (when && r.remind && !r.remind->empty()) *when -= chr::minutes(_remind_offset_minutes(*r.remind));
  const std::optional<std::string> recur = r.daily ? std::optional<std::string>("daily") : std::nullopt;

  if (when && (*when > now || recur)) {
    const auto status = _schedule_reminder(*when, body, recur, end);
    frame::reply_json(res, {{"kind", "reminder"}, {"status", status}, {"text", body}, {"when", fmt_minute(*when)}});
    return;
  }
  const auto path = vault::daily_path(fmt_date(day));
  try {
    vault::append_note(path, "- [ ] " + raw + "\n");
  } catch (const std::exception &e) {
    throw http_error(500, std::string("couldn't add: ") + e.what());
  }
  _log("task added", raw + "  (in " + path + ")");
  frame::reply_json(res, {{"kind", "task"}, {"status", "added \u2014 " + raw}, {"text", raw}, {"path", path}});
}

// ---- PATCH /reminders/{rid} -------------------------------------------------------------------

// Puts a reminder whose timer was disarmed back on its timer: fire ahead, else expire at a later end.
void _rearm(const reminders::reminder &rec) {
  const auto now = now_local();
  const auto text = rec.text.value_or("");
  if (auto at = reminders::fire_time(rec); at && *at > now) {
    _schedule(rec.id, *at, "fire", text);
  } else if (rec.end_when) {
    if (auto end = parse_iso_local(*rec.end_when); end && *end > now) _schedule(rec.id, *end, "expire", text);
  }
}

void reminder_patch_route(const httplib::Request &req, httplib::Response &res) {
  const std::string rid = req.matches[1];
  frame::body_reader b(req);
  ReminderPatchReq r;
  r.text = b.opt_str("text");
  r.date = b.opt_str("date");
  r.time = b.opt_str("time");
  r.length = b.opt_str("length");
  r.remind = b.opt_str("remind");
  r.daily = b.opt_bool("daily");
  b.done();

  const auto old = reminders::get(rid);
  if (!old) throw http_error(404, "no reminder " + rid);
  const std::string text(frame::trim(r.text ? *r.text : old->text.value_or("")));
  if (text.empty()) throw http_error(400, std::string("empty text"));
  const auto now = now_local();
  local_dt when;
  if (r.date && !r.date->empty() && r.time && !r.time->empty()) {
    const auto day = _day_of(*r.date, now);
    auto hm = _parse_clock_string(*r.time);
    if (!hm) throw http_error(400, "bad time: " + vault::quoted(*r.time));
    when = at_time(day, hm->hour, hm->minute);
  } else {
    auto stored = reminders::fire_time(*old);
    if (!stored) throw http_error(500, std::string("record missing when"));
    when = *stored;
  }
  if (r.remind && !r.remind->empty()) when -= chr::minutes(_remind_offset_minutes(*r.remind));
  std::optional<local_dt> end;
  if (r.length) {
    if (auto minutes = _parse_duration_minutes(*r.length)) end = when + chr::minutes(*minutes);
  } else if (old->end_when) {
    end = parse_iso_local(*old->end_when);
  }
  std::optional<std::string> recur = old->recur;
  if (r.daily) recur = *r.daily ? std::optional<std::string>("daily") : std::nullopt;

  // The new record is stored before the old one goes, so a failing write never loses the reminder.
  const auto added = reminders::add(when, text, recur, end);
  _cancel_scheduled(rid);
  try {
    reminders::remove(rid);
  } catch (...) {
    try {
      reminders::remove(added.id);
    } catch (const std::exception &) {
      // Both records stay; the old one is armed again below, the new one stays unarmed.
    }
    _rearm(*old);
    throw;
  }
  const auto status = _announce_reminder(added, when, end, now);
  frame::reply_json(res, {{"kind", "reminder"}, {"status", status}, {"text", text}, {"when", fmt_minute(when)}});
}

// ---- DELETE /reminders/{rid} ------------------------------------------------------------------

void reminder_delete_route(const httplib::Request &req, httplib::Response &res) {
  const std::string rid = req.matches[1];
  const auto rec = reminders::get(rid);
  if (!rec) {
    frame::reply_json(res, {{"id", rid}, {"canceled", false}, {"already_gone", true}});
    return;
  }
  _cancel_scheduled(rid);
  reminders::remove(rid);
  _log("reminder canceled", rec->text.value_or(""));
  frame::reply_json(res, {{"id", rid}, {"canceled", true}});
}

// ---- GET /upcoming ----------------------------------------------------------------------------

void upcoming_route(const httplib::Request &req, httplib::Response &res) {
  frame::query_reader q(req);
  const auto days = q.opt_int("days").value_or(14);
  const auto limit = q.opt_int("limit").value_or(50);
  q.done();
  const auto now = now_local();
  ordered_json items = ordered_json::array();
  if (limit > 0) {
    const int n = static_cast<int>(std::clamp<std::int64_t>(days, -1, 1'000'000));
    for (const auto &row : _extended_timeline(now, n)) {
      for (const auto &it : row.items) {
        if (it.kind != "reminder" && it.kind != "task_open") continue;
        if (it.when && *it.when <= now) continue;
        items.push_back({{"kind", it.kind},
                         {"text", it.text},
                         {"when", _opt_time(it.when)},
                         {"date", fmt_date(row.date)},
                         {"rid", _opt(it.rid)},
                         {"source", it.source}});
        if (static_cast<std::int64_t>(items.size()) >= limit) break;
      }
      if (static_cast<std::int64_t>(items.size()) >= limit) break;
    }
  }
  frame::reply_json(res, {{"items", items}});
}

// ---- POST /day/task/delete --------------------------------------------------------------------

void task_delete_route(const httplib::Request &req, httplib::Response &res) {
  vault::write_source_scope source(vault::write_source::DAY);
  frame::body_reader b(req);
  TaskDeleteReq r;
  r.date = b.str("date");
  r.raw = b.str("raw");
  b.done();

  const auto path = vault::daily_path(r.date);
  std::filesystem::path abs;
  try {
    abs = vault::_abs(path);
  } catch (const vault::vault_error &e) {
    throw http_error(400, std::string(e.what()));
  }
  const ordered_json gone = {{"ok", true}, {"path", path}, {"removed", false}};
  const std::string target(frame::trim_right(r.raw));
  // An empty target would match the first blank line, which is no task.
  if (target.empty()) return frame::reply_json(res, gone);

  frame::file_lock lock(abs);
  std::string text;
  try {
    text = vault::read_note(path);
  } catch (const vault::vault_error &e) {
    if (e.kind == vault::error_kind::NOT_FOUND) return frame::reply_json(res, gone);
    throw;
  }
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const auto nl = text.find('\n', start);
    lines.push_back(std::string_view(text).substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  std::string out;
  bool removed = false;
  bool first = true;
  for (const auto line : lines) {
    if (!removed && frame::trim_right(line) == target) {
      removed = true;
      continue;
    }
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  if (!removed) return frame::reply_json(res, gone);
  try {
    vault::write_note(path, out);
  } catch (const std::exception &e) {
    throw http_error(500, std::string("save failed: ") + e.what());
  }
  static const frame::pattern marker(R"(^\s*[-*]\s*\[.?\]\s*)");
  _log("task removed", std::string(frame::trim(marker.replace_all(target, ""))));
  frame::reply_json(res, {{"ok", true}, {"path", path}, {"removed", true}});
}

// ---- GET /reminders ---------------------------------------------------------------------------

void reminders_route(const httplib::Request &, httplib::Response &res) {
  ordered_json list = ordered_json::array();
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
  // Stored reminders are put back on their timers before the first request.
  install_reminder_startup();

  r.get  ("/day",                  day_route);
  r.post ("/day/add",              day_add_route);
  r.get  ("/upcoming",             upcoming_route);
  r.post ("/day/task/delete",      task_delete_route);
  r.get  ("/reminders",            reminders_route);
  r.get  ("/reminders/events",     reminder_events_route);
  r.patch(R"(/reminders/([^/]+))", reminder_patch_route);
  r.del  (R"(/reminders/([^/]+))", reminder_delete_route);
}

}  // namespace ossel::day
