// Helpers of the day-planning tests: a client of the reminder event stream, and a server whose
// wall clock the test sets (libfaketime, with the offset read from a file at every clock call).
#pragma once
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sidecar.h"

namespace ossel::test {

// Reads GET /reminders/events on its own thread and hands out its frames one by one.
class event_reader {
 public:
  // File-change ("vault") events are passed over unless `vault_events` asks for them.
  explicit event_reader(int port, std::string since = "", bool vault_events = false)
      : _cli("127.0.0.1", port), _vault_events(vault_events) {
    _cli.set_read_timeout(60);
    _cli.set_bearer_token_auth(test_token);
    const std::string path = "/reminders/events" + (since.empty() ? "" : "?since=" + httplib::detail::encode_query_param(since));
    _thread = std::thread([this, path] {
      auto res = _cli.Get(path, [this](const char *data, std::size_t n) {
        std::lock_guard lock(_mutex);
        _raw.append(data, n);
        _changed.notify_all();
        return !_stop;
      });
      std::lock_guard lock(_mutex);
      _ended = true;
      _changed.notify_all();
    });
  }
  ~event_reader() { disconnect(); }

  // The next "data:" frame as JSON (comments are skipped), or nullopt after `timeout`.
  std::optional<nlohmann::ordered_json> next(std::chrono::milliseconds timeout = std::chrono::seconds(6)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto e = _next_frame(deadline);
      if (!e || _vault_events || (*e)["kind"] != "vault") return e;
    }
  }

  // Every frame other than "vault" before the first "vault" event naming `path`; nullopt when that
  // event does not come in time. The stream keeps order, so a file written after the events of
  // interest is a marker: once its event is here, nothing sent before it is still on its way.
  std::optional<std::vector<nlohmann::ordered_json>> until_vault_path(
      const std::string &path, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<nlohmann::ordered_json> before;
    for (;;) {
      auto e = _next_frame(deadline);
      if (!e) return std::nullopt;
      if ((*e)["kind"] != "vault") {
        before.push_back(std::move(*e));
        continue;
      }
      for (const auto &p : (*e)["paths"])
        if (p == path) return before;
    }
  }

  // Every byte received so far.
  std::string raw() {
    std::lock_guard lock(_mutex);
    return _raw;
  }

  // Closes the connection from this side.
  void disconnect() {
    {
      std::lock_guard lock(_mutex);
      _stop = true;
    }
    _cli.stop();
    if (_thread.joinable()) _thread.join();
  }

 private:
  std::optional<nlohmann::ordered_json> _next_frame(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(_mutex);
    for (;;) {
      const auto end = _raw.find("\n\n", _pos);
      if (end != std::string::npos) {
        const std::string frame = _raw.substr(_pos, end - _pos);
        _pos = end + 2;
        if (frame.rfind("data: ", 0) != 0) continue;
        return nlohmann::ordered_json::parse(frame.substr(6));
      }
      if (_ended || _changed.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
    }
  }

  httplib::Client _cli;
  bool _vault_events = false;
  std::thread _thread;
  std::mutex _mutex;
  std::condition_variable _changed;
  std::string _raw;
  std::size_t _pos = 0;
  bool _stop = false, _ended = false;
};

// The wall clock of a server started with faked_options(): set() moves it to a local moment, and
// from there it runs on in real time.
class fake_clock {
 public:
  explicit fake_clock(const fs::path &file) : _file(file) {}
  void set(const char *local_iso) {
    std::tm tm{};
    std::sscanf(local_iso, "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                &tm.tm_sec);
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    const double target = static_cast<double>(std::mktime(&tm));
    const double real =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    set_offset(target - real);
  }
  // Seconds between the server's clock and the real one. The file is replaced in one step: the
  // server reads it at every clock call and must never see it empty.
  void set_offset(double seconds) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%+.3f\n", seconds);
    auto tmp = _file;
    tmp += ".tmp";
    write_file(tmp, buf);
    fs::rename(tmp, _file);
  }

 private:
  fs::path _file;
};

inline sidecar_options faked_options(const fs::path &clock_file) {
  sidecar_options o;
  o.env["LD_PRELOAD"] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
  o.env["FAKETIME_TIMESTAMP_FILE"] = clock_file.string();
  o.env["FAKETIME_NO_CACHE"] = "1";
  o.env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
  // A sanitizer build wants its runtime first; the preloaded clock is harmless to it.
  o.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  return o;
}

}  // namespace ossel::test
