// How soon a file written in the vault reaches the page: from the write to the "vault" event on
// the real server's event stream, beside a bare inotify round trip (write → event read) measured
// in the same run. The server's figure includes its debounce window by design.
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "tests/day/day_support.h"

namespace fs = std::filesystem;
using ossel::bench::median_ms;
using ossel::test::event_reader;
using ossel::test::sidecar;
using ossel::test::temp_dir;
using ossel::test::write_file;

namespace {

constexpr int kRounds = 20;

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Median milliseconds from writing a file to reading its inotify event, nothing in between.
double bare_inotify_ms() {
  temp_dir dir;
  const int fd = ::inotify_init1(IN_CLOEXEC);
  ::inotify_add_watch(fd, dir.path().c_str(), IN_CLOSE_WRITE);
  std::vector<double> v;
  alignas(inotify_event) char buf[4096];
  for (int i = 0; i < kRounds; ++i) {
    const auto t = std::chrono::steady_clock::now();
    write_file(dir / ("n" + std::to_string(i) + ".md"), "x");
    if (::read(fd, buf, sizeof buf) <= 0) std::fprintf(stderr, "inotify read failed\n");
    v.push_back(ms_since(t));
  }
  ::close(fd);
  return median_ms(v);
}

// Median milliseconds from writing a note in the server's vault to the event naming it.
double server_event_ms() {
  sidecar s;
  event_reader events(s.port(), "", true);
  events.next();  // "open"
  std::vector<double> v;
  for (int i = 0; i < kRounds; ++i) {
    const std::string name = "note " + std::to_string(i) + ".md";
    const auto t = std::chrono::steady_clock::now();
    write_file(s.vault() / name, "from another device");
    for (;;) {
      const auto e = events.next(std::chrono::seconds(10));
      if (!e) {
        std::fprintf(stderr, "no event for %s\n", name.c_str());
        return -1;
      }
      const auto &paths = (*e)["paths"];
      if ((*e)["kind"] == "vault" && std::find(paths.begin(), paths.end(), name) != paths.end()) break;
    }
    v.push_back(ms_since(t));
  }
  return median_ms(v);
}

}  // namespace

int main() {
  const double bare = bare_inotify_ms();
  const double server = server_event_ms();
  std::printf("write to event, median of %d: server stream %.1f ms (debounce window 100 ms); bare inotify %.3f ms\n",
              kRounds, server, bare);
  return server < 0 ? 1 : 0;
}
