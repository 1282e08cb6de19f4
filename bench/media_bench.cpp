// /media/list on a folder of 5,000 files (against find listing the same folder), and /media/file
// streaming a 1 GB sparse file (against cat), with the server's peak resident memory from /proc.
// Usage: media_bench [files] [runs]   (default 5000 files, 5 runs; median reported)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "tests/support/sidecar.h"

namespace fs = std::filesystem;
using ossel::bench::median_ms;
using ossel::bench::time_ms;

namespace {

// The server is this program's child: find it in /proc.
int server_pid() {
  // Walks every all-digit entry under /proc and reads its stat line. The name is parsed through
  // the last ')' because a process name may hold spaces. It returns the first process whose stat
  // line holds "(ossel-sidecar)" and whose parent is this program, or -1 if there is none.
  for (const auto &e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos || line.find("(ossel-sidecar)") == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    // The +2 skips the ") " after the name; state is read only to reach the parent pid that
    // follows it.
    if (std::sscanf(line.c_str() + close + 2, "%c %d", &state, &ppid) == 2 && ppid == ::getpid()) return std::stoi(name);
  }
  return -1;
}

// Returns the number after the named field in /proc/<pid>/status (a kB figure for the Vm fields),
// or -1 if the file can't be read or no line starts with the field.
long status_kb(int pid, const char *field) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
  return -1;
}

}  // namespace

int main(int argc, char **argv) {
  // atoi gives 0 for text that isn't a number, so a bad argument means zero files or zero runs;
  // with zero runs median_ms reports 0.
  const int files = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  ossel::test::sidecar s;
  auto cli = s.client();
  // Allows a long read so the 1 GiB transfer below is not cut off by the client.
  cli.set_read_timeout(300);
  const fs::path dir = s.vault() / "System" / "Media";
  fs::create_directories(dir);
  const char *exts[] = {"png", "jpg", "mp4", "mp3", "txt"};
  // Extensions cycle by i % 5, so 5,000 files give 1,000 of each kind; each file holds one byte.
  for (int i = 0; i < files; ++i)
    ossel::test::write_file(dir / ("file-" + std::to_string(i) + "." + exts[i % 5]), "x");

  std::vector<double> list, baseline;
  std::size_t items = 0;
  // The baseline does like work: time, size and name of each file, sorted newest first, output
  // discarded.
  const std::string find_cmd = "find '" + dir.string() + "' -maxdepth 1 -type f -printf '%T@ %s %f\\n' | sort -rn > /dev/null";
  for (int i = 0; i < runs; ++i) {
    // Baseline and request alternate in each run, so both see the same state of the file cache.
    baseline.push_back(time_ms([&] {
      if (std::system(find_cmd.c_str()) == -1) std::perror("find");
    }));
    list.push_back(time_ms([&] {
      auto res = cli.Get("/media/list");
      if (!res || res->status != 200) std::exit(1);
      // items keeps only the last run's count; any failed request ends the program, so no partial
      // figures are printed.
      items = nlohmann::json::parse(res->body)["items"].size();
    }));
  }
  std::printf("/media/list, %d files, %d runs (median)\n", files, runs);
  std::printf("  baseline find -printf | sort : %7.1f ms\n", median_ms(baseline));
  std::printf("  GET /media/list              : %7.1f ms  (%zu items; target < 50 ms)\n", median_ms(list), items);

  // 1 GB sparse video: streamed piece by piece, so the server's memory must stay flat.
  const fs::path big = dir / "big.mp4";
  { std::ofstream(big).close(); }
  // Growing an empty file leaves a hole: 1ull << 30 = 1,073,741,824 bytes with no data blocks, so
  // reads measure the read path rather than the disk.
  fs::resize_file(big, 1ull << 30);
  const int pid = server_pid();
  // VmHWM is the peak resident size, so an after figure equal to before means streaming did not
  // raise the peak; both stay -1 if the server was not found.
  const long before = pid > 0 ? status_kb(pid, "VmHWM:") : -1;
  const double cat_ms = time_ms([&] {
    if (std::system(("cat '" + big.string() + "' > /dev/null").c_str()) == -1) std::perror("cat");
  });
  std::uint64_t received = 0;
  const double stream_ms = time_ms([&] {
    // The receiver only counts bytes and returns true to keep reading, so the body is never held
    // whole on the client.
    auto res = cli.Get("/media/file?path=System/Media/big.mp4", [&](const char *, std::size_t n) {
      received += n;
      return true;
    });
    if (!res || res->status != 200) std::exit(1);
  });
  const long after = pid > 0 ? status_kb(pid, "VmHWM:") : -1;
  std::printf("/media/file, 1 GiB sparse file\n");
  std::printf("  baseline cat > /dev/null     : %7.1f ms\n", cat_ms);
  // Worked figure: 1,073,741,824 bytes in 1,000 ms gives 1073.7 MB / 1.0 s, about 1074 MB/s.
  std::printf("  GET /media/file              : %7.1f ms  (%llu bytes, %.0f MB/s)\n", stream_ms,
              static_cast<unsigned long long>(received), received / 1e6 / (stream_ms / 1e3));
  std::printf("  server VmHWM before / after  : %ld / %ld kB  (target < 65536 kB)\n", before, after);
  return 0;
}
