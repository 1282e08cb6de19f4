// Reminder events: the replay buffer of recent firings and the open event streams, each with
// its own unbounded queue so a broadcast never blocks on a slow client.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ossel::day {

inline constexpr std::size_t RECENT_EVENTS_MAX = 30;

// kind "fire" (rid, text, at), "missed" (rid, text, scheduled_at), "expire" (rid), "open", or
// "vault" (paths, folders: files and folders changed on disk; never replayed).
struct reminder_event {
  std::string kind;
  std::string rid;
  std::string text;
  std::string at;
  std::string scheduled_at;
  std::vector<std::string> paths = {};
  std::vector<std::string> folders = {};
};

// Tells every open stream what changed in the vault.
void broadcast_vault_change(std::vector<std::string> paths, std::vector<std::string> folders);

// The time a client compares `since` with: `at`, else `scheduled_at`, else empty.
std::string event_time(const reminder_event &e);

// One open stream's queue: a single reader waits on it, broadcasters append.
class event_queue {
 public:
  void push(reminder_event e);
  // The next event, or nullopt when `timeout` passed without one.
  std::optional<reminder_event> pop(std::chrono::milliseconds timeout);

 private:
  std::mutex _mutex;
  std::condition_variable _ready;
  std::deque<reminder_event> _items;
};

// Registers a new stream; it receives every event broadcast from now on.
std::shared_ptr<event_queue> open_event_stream();
// Unregisters it; a queue that is already gone is fine.
void close_event_stream(const std::shared_ptr<event_queue> &q);

// A copy of the buffered "fire" and "missed" events, oldest first.
std::vector<reminder_event> recent_events();

// Buffers fire/missed events (the last 30) and appends the event to every open stream.
void broadcast_reminder_event(const reminder_event &e);

}  // namespace ossel::day
