// Day-planning figures on the real server: GET /upcoming and /day with 200 reminders on a
// 10,000-note vault, the delay from a reminder's due time to its event on 64 open streams, and
// the server's thread count with many armed reminders. Each figure is printed beside a baseline
// measured in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "tests/day/day_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::ordered_json;
using ossel::test::event_reader;
using ossel::bench::median_ms;
using ossel::test::fake_clock;
using ossel::test::faked_options;
using ossel::test::sidecar;
using ossel::test::temp_dir;
using ossel::test::write_file;

namespace {

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Median milliseconds of `n` GETs of `path`.
double time_get(const sidecar &s, const std::string &path, int n) {
  auto cli = s.client();
  std::vector<double> v;
  for (int i = 0; i < n; ++i) {
    const auto t = std::chrono::steady_clock::now();
    auto res = cli.Get(path);
    v.push_back(ms_since(t));
    if (!res || res->status != 200) std::fprintf(stderr, "GET %s failed\n", path.c_str());
  }
  return median_ms(v);
}

// `count` one-shot reminders spread over the 14 days after `start` (local, minute form).
std::string reminders_json(int count, std::time_t start) {
  ordered_json arr = ordered_json::array();
  for (int i = 0; i < count; ++i) {
    const std::time_t t = start + 600 + static_cast<std::time_t>(i) * (14 * 86400 / std::max(count, 1));
    std::tm tm{};
    localtime_r(&t, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M", &tm);
    char id[16];
    std::snprintf(id, sizeof id, "%08x", i);
    arr.push_back({{"id", id}, {"when", when}, {"text", "reminder " + std::to_string(i)}});
  }
  return arr.dump(2);
}

std::time_t local_epoch(const char *iso) {
  std::tm tm{};
  std::sscanf(iso, "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

int pid_of(const sidecar &s) {
  const auto exe = fs::weakly_canonical(s.root() / "app" / "ossel-sidecar");
  for (const auto &e : fs::directory_iterator("/proc")) {
    std::error_code ec;
    if (fs::read_symlink(e.path() / "exe", ec) == exe) return std::stoi(e.path().filename().string());
  }
  return -1;
}

std::size_t threads_of(int pid) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) ++n;
  return n;
}

// A faked-clock server on a copy-free vault: notes_folder points at the benchmark vault.
std::unique_ptr<sidecar> start_server(const fs::path &clock_file, const fs::path &vault, const std::string &store) {
  auto o = faked_options(clock_file);
  if (!vault.empty()) o.state_json = ordered_json{{"notes_folder", vault.string()}}.dump();
  auto s = std::make_unique<sidecar>(o);
  if (!store.empty()) {
    s->stop();
    write_file(s->data_dir() / "reminders.json", store);
    s->start();
  }
  return s;
}

// Median delay (ms) from the due moment to the fire event on each of `streams` streams, over `rounds` reminders.
double fan_out(fake_clock &clock, sidecar &s, int streams, int rounds) {
  std::vector<std::unique_ptr<event_reader>> readers;
  for (int i = 0; i < streams; ++i) {
    // "since" later than any firing: no replay of earlier rounds.
    readers.push_back(std::make_unique<event_reader>(s.port(), "9999"));
    readers.back()->next();
  }
  std::vector<double> delays;
  for (int r = 0; r < rounds; ++r) {
    char due_iso[32], due[16];
    std::snprintf(due_iso, sizeof due_iso, "2026-12-01T%02d:%02d:00", 10 + r, streams % 60);
    std::snprintf(due, sizeof due, "%02d:%02d", 10 + r, streams % 60);
    // A whole-second offset two seconds before the due moment, so the due moment is exact on the real clock.
    const auto real_now = std::chrono::system_clock::now();
    const auto offset = std::chrono::seconds(local_epoch(due_iso) - 2) -
                        std::chrono::duration_cast<std::chrono::seconds>(real_now.time_since_epoch());
    clock.set_offset(static_cast<double>(offset.count()));
    const auto due_at = std::chrono::system_clock::time_point(std::chrono::seconds(local_epoch(due_iso))) - offset;
    auto cli = s.client();
    cli.Post("/day/add", ordered_json{{"date", "2026-12-01"}, {"text", "ping"}, {"time", due}}.dump(),
             "application/json");
    for (auto &rd : readers) {
      auto e = rd->next(10s);
      if (!e || (*e)["kind"] != "fire") {
        std::fprintf(stderr, "missing fire event\n");
        continue;
      }
      delays.push_back(std::chrono::duration<double, std::milli>(std::chrono::system_clock::now() - due_at).count());
      rd->next(2s);  // its expire event
    }
  }
  return median_ms(delays);
}

}  // namespace

int main() {
  const fs::path vault = fs::path(OSSEL_SOURCE_DIR) / "bench" / "vaults" / "v10000";
  if (!fs::exists(vault)) {
    std::fprintf(stderr, "missing %s: run /work/shared/tools/make-vault --notes 10000 --out bench/vaults/v10k\n",
                 vault.c_str());
    return 1;
  }
  temp_dir clk;
  fake_clock clock(clk / "clock");

  // 1. Routes on the 10,000-note vault, at a moment whose next 14 days have dailies.
  clock.set("2026-12-01T08:00:00");
  {
    auto empty = start_server(clk / "clock", vault, "");
    auto full = start_server(clk / "clock", vault, reminders_json(200, local_epoch("2026-12-01T08:00:00")));
    for (auto *s : {empty.get(), full.get()}) time_get(*s, "/upcoming", 3);  // warm the file cache
    const int n = 30;
    std::printf("GET /reminders       0 reminders       median %.2f ms\n", time_get(*empty, "/reminders", n));
    std::printf("GET /reminders       200 reminders     median %.2f ms\n", time_get(*full, "/reminders", n));
    std::printf("GET /upcoming        0 reminders       median %.2f ms\n", time_get(*empty, "/upcoming", n));
    std::printf("GET /upcoming        200 reminders     median %.2f ms\n", time_get(*full, "/upcoming", n));
    std::printf("GET /day             0 reminders       median %.2f ms\n", time_get(*empty, "/day?date=2026-12-03", n));
    std::printf("GET /day             200 reminders     median %.2f ms\n", time_get(*full, "/day?date=2026-12-03", n));
  }

  // 2. Fan-out from the due moment to the event on open streams.
  {
    clock.set("2026-12-01T09:00:00");
    auto s = start_server(clk / "clock", {}, "");
    std::printf("fan-out due->event   1 stream          median %.2f ms\n", fan_out(clock, *s, 1, 3));
    std::printf("fan-out due->event   64 streams        median %.2f ms\n", fan_out(clock, *s, 64, 3));
  }

  // 3. Threads of the server with nothing armed and with 2,000 armed reminders.
  {
    clock.set("2026-12-01T09:00:00");
    auto idle = start_server(clk / "clock", {}, "");
    auto busy = start_server(clk / "clock", {}, reminders_json(2000, local_epoch("2026-12-01T09:00:00")));
    std::this_thread::sleep_for(500ms);
    std::printf("server threads       0 armed           %zu\n", threads_of(pid_of(*idle)));
    std::printf("server threads       2000 armed        %zu\n", threads_of(pid_of(*busy)));
  }
  return 0;
}
