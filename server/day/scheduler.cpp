#include "server/day/scheduler.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "server/day/events.h"
#include "server/day/reminders.h"
#include "server/frame/log.h"
#include "server/vault/logs.h"

namespace ossel::day {

namespace chr = std::chrono;

namespace {

// The wait is bounded so a wall clock that jumps (suspend, resume, clock change) is noticed within a second:
// due times are wall-clock moments, re-checked on every wake-up.
constexpr auto kMaxWait = chr::seconds(1);

// The fire action: logs "reminder fired", broadcasts a fire event, then waits for the end or expires.
void _fire_reminder(const std::string &id, const std::string &text);
// The expire action: a daily reminder moves on by whole days, any other is removed; an expire event follows.
void _expire_reminder(const std::string &id, const std::string &text);

struct timer {
  local_dt due;
  std::uint64_t seq;
  bool fire;
  std::string text;
};

// One scheduler thread for every reminder. Never destroyed, so a sleeping thread never meets a dead lock at exit.
struct scheduler {
  std::mutex _reminder_lock;
  std::condition_variable wake;       // a new earliest timer, or a change
  std::condition_variable finished;   // an action ended
  std::unordered_map<std::string, timer> _reminder_timers;
  std::map<std::pair<local_dt, std::uint64_t>, std::string> queue;  // due order; seq keeps arming order on ties
  std::uint64_t next_seq = 0;
  std::string running;  // id whose action runs now
  std::thread::id thread_id;

  scheduler() {
    std::thread t([this] { run(); });
    thread_id = t.get_id();
    t.detach();
  }

  void erase_locked(const std::string &id) {
    auto it = _reminder_timers.find(id);
    if (it == _reminder_timers.end()) return;
    queue.erase({it->second.due, it->second.seq});
    _reminder_timers.erase(it);
  }

  void run() {
    std::unique_lock lock(_reminder_lock);
    for (;;) {
      if (queue.empty()) {
        wake.wait_for(lock, kMaxWait);
        continue;
      }
      const auto it = queue.begin();
      const auto now = now_local();
      if (it->first.first > now) {
        wake.wait_for(lock, std::min<chr::microseconds>(it->first.first - now, kMaxWait));
        continue;
      }
      const std::string id = it->second;
      const timer t = _reminder_timers.at(id);
      erase_locked(id);
      running = id;
      lock.unlock();
      try {
        if (t.fire)
          _fire_reminder(id, t.text);
        else
          _expire_reminder(id, t.text);
      } catch (const std::exception &e) {
        frame::log_error("reminder " + id + ": " + e.what());
      } catch (...) {
        frame::log_error("reminder " + id + ": unknown error");
      }
      lock.lock();
      running.clear();
      finished.notify_all();
    }
  }
};

scheduler &_scheduler() {
  static auto *s = new scheduler;
  return *s;
}

void _log(std::string_view event, std::string_view details) {
  vault::log_activity(event, details, to_vault_time(now_local()));
}

// Moves a daily occurrence on by whole days until its anchor (end, else start) lies after now.
void _advance_daily(local_dt &start, std::optional<local_dt> &end, local_dt now) {
  const auto anchor = [&] { return end ? *end : start; };
  while (anchor() <= now) {
    start += chr::days(1);
    if (end) *end += chr::days(1);
  }
}

std::optional<local_dt> _parsed_end(const reminders::reminder &r, bool &bad) {
  bad = false;
  if (!r.end_when || r.end_when->empty()) return std::nullopt;
  auto e = parse_iso_local(*r.end_when);
  if (!e) bad = true;
  return e;
}

}  // namespace

void arm_timer(const std::string &id, local_dt moment, std::string_view action, const std::string &text) {
  const auto delay = moment - now_local();
  if (delay < chr::microseconds(0) || delay > chr::seconds(static_cast<long long>(MAX_DELAY_S))) return;
  auto &s = _scheduler();
  {
    std::lock_guard lock(s._reminder_lock);
    s.erase_locked(id);
    const auto seq = s.next_seq++;
    s._reminder_timers[id] = timer{moment, seq, action == "fire", text};
    s.queue.emplace(std::make_pair(moment, seq), id);
  }
  s.wake.notify_all();
}

void cancel_scheduled(const std::string &id) {
  auto &s = _scheduler();
  std::unique_lock lock(s._reminder_lock);
  s.erase_locked(id);
  if (std::this_thread::get_id() == s.thread_id) return;  // called from the action itself
  s.finished.wait(lock, [&] { return s.running != id; });
  // The running action may have armed the next step (expire, or the next day): that goes too.
  s.erase_locked(id);
}

std::optional<local_dt> armed_at(const std::string &id) {
  auto &s = _scheduler();
  std::lock_guard lock(s._reminder_lock);
  auto it = s._reminder_timers.find(id);
  if (it == s._reminder_timers.end()) return std::nullopt;
  return it->second.due;
}

std::size_t armed_count() {
  auto &s = _scheduler();
  std::lock_guard lock(s._reminder_lock);
  return s._reminder_timers.size();
}

namespace {

void _fire_reminder(const std::string &id, const std::string &text) {
  const auto rec = reminders::get(id);
  std::optional<local_dt> end;
  if (rec && rec->end_when) end = parse_iso_local(*rec->end_when);
  _log("reminder fired", text);
  const auto now = now_local();
  broadcast_reminder_event({"fire", id, text, fmt_second(now), ""});
  if (end && *end > now) {
    arm_timer(id, *end, "expire", text);
    return;
  }
  _expire_reminder(id, text);
}

void _expire_reminder(const std::string &id, const std::string &text) {
  const auto rec = reminders::get(id);
  bool moved = false;
  if (rec && rec->recur == "daily" && rec->when) {
    auto start = parse_iso_local(*rec->when);
    bool bad_end = false;
    auto end = _parsed_end(*rec, bad_end);
    if (start && !bad_end) {
      *start += chr::days(1);
      if (end) *end += chr::days(1);
      _advance_daily(*start, end, now_local());
      // Only a record that is still there moves on: a cancel that got in first stays cancelled.
      if (reminders::update_when(id, *start, end)) {
        arm_timer(id, *start, "fire", rec->text.value_or(text));
        moved = true;
      }
    }
  }
  if (!moved) {
    reminders::remove(id);
    cancel_scheduled(id);
  }
  broadcast_reminder_event({"expire", id, "", "", ""});
}

}  // namespace

void reschedule_pending_on_startup() {
  const auto now = now_local();
  for (const auto &[at, rec] : reminders::past_due(now)) {
    if (rec.recur == "daily") {
      local_dt start = at;
      bool bad_end = false;
      auto end = _parsed_end(rec, bad_end);
      if (bad_end) end.reset();
      _advance_daily(start, end, now);
      reminders::update_when(rec.id, start, end);
      arm_timer(rec.id, start, "fire", rec.text.value_or(""));
    } else {
      const std::string text = rec.text.value_or("");
      _log("reminder missed", text);
      broadcast_reminder_event({"missed", rec.id, text, "", fmt_second(at)});
      reminders::remove(rec.id);
    }
  }
  const auto now2 = now_local();
  for (const auto &[at, rec] : reminders::all_pending(now2)) {
    const std::string text = rec.text.value_or("");
    if (at > now2) {
      arm_timer(rec.id, at, "fire", text);
    } else if (rec.end_when) {
      auto end = parse_iso_local(*rec.end_when);
      if (end && *end > now2) arm_timer(rec.id, *end, "expire", text);
    }
  }
}

}  // namespace ossel::day
