/*
 * Keeps the process-wide reminder event state: a bounded replay buffer of recent "fire" and
 * "missed" events, and the list of open stream queues. A broadcast first adds a buffered kind to
 * the replay buffer under one lock. It then copies the queue list under the other lock and pushes
 * to each copy after releasing it, so opening or closing a stream never waits on delivery. Each
 * stream's reader pops from its own queue with a timeout. A stream closed during a broadcast may
 * still get that event from the copied list.
 */
#include "server/day/events.h"

#include <algorithm>

namespace ossel::day {

namespace {

// Never destroyed: the scheduler thread may still broadcast while the process exits.
struct event_state {
  std::mutex recent_lock;
  std::deque<reminder_event> recent;
  // Streams are added and removed by their own request threads and read as snapshots by broadcasters.
  std::mutex queues_lock;
  std::vector<std::shared_ptr<event_queue>> queues;
};
event_state &_state() {
  // Heap-allocated on the first call and never freed; the function-local static makes that first
  // initialization thread-safe.
  static auto *s = new event_state;
  return *s;
}

}  // namespace

std::string event_time(const reminder_event &e) {
  // A "missed" event carries only `scheduled_at`, so the fallback still gives it a time.
  if (!e.at.empty()) return e.at;
  return e.scheduled_at;
}

void event_queue::push(reminder_event e) {
  {
    std::lock_guard lock(_mutex);
    _items.push_back(std::move(e));
  }
  // Notified after the lock is released, so the woken reader does not block at once on the mutex.
  // One notify is enough because each queue has a single reader.
  _ready.notify_one();
}

std::optional<reminder_event> event_queue::pop(std::chrono::milliseconds timeout) {
  std::unique_lock lock(_mutex);
  // The predicate absorbs spurious wakeups and returns at once when items are already waiting. A
  // false result means the timeout ran out with the queue still empty.
  if (!_ready.wait_for(lock, timeout, [&] { return !_items.empty(); })) return std::nullopt;
  auto e = std::move(_items.front());
  _items.pop_front();
  return e;
}

std::shared_ptr<event_queue> open_event_stream() {
  auto q = std::make_shared<event_queue>();
  auto &s = _state();
  std::lock_guard lock(s.queues_lock);
  s.queues.push_back(q);
  return q;
}

void close_event_stream(const std::shared_ptr<event_queue> &q) {
  auto &s = _state();
  std::lock_guard lock(s.queues_lock);
  // Removes every copy of this pointer; a queue that is not in the list leaves it unchanged.
  std::erase(s.queues, q);
}

std::vector<reminder_event> recent_events() {
  auto &s = _state();
  std::lock_guard lock(s.recent_lock);
  return {s.recent.begin(), s.recent.end()};
}

void broadcast_reminder_event(const reminder_event &e) {
  auto &s = _state();
  // Only "fire" and "missed" are kept for replay; "expire", "open" and "vault" events reach live
  // streams only.
  if (e.kind == "fire" || e.kind == "missed") {
    std::lock_guard lock(s.recent_lock);
    // Once the buffer holds more than RECENT_EVENTS_MAX (30), the oldest entries are dropped from
    // the front.
    s.recent.push_back(e);
    while (s.recent.size() > RECENT_EVENTS_MAX) s.recent.pop_front();
  }
  std::vector<std::shared_ptr<event_queue>> snapshot;
  {
    std::lock_guard lock(s.queues_lock);
    snapshot = s.queues;
  }
  for (const auto &q : snapshot) q->push(e);
}

void broadcast_vault_change(std::vector<std::string> paths, std::vector<std::string> folders) {
  // Only the kind is set, so event_time yields empty and the event is not buffered.
  reminder_event e{"vault", "", "", "", ""};
  e.paths = std::move(paths);
  e.folders = std::move(folders);
  broadcast_reminder_event(e);
}

}  // namespace ossel::day
