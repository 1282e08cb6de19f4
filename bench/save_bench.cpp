// Note save latency with and without flushing to disk: the atomic write as it was (no fsync,
// the baseline) and as it is (fsync of the file before the rename, of the folder after), on a
// 200 kB and a 5 MB note, in one run on the same disk. Folder: argument 1, else the current one.
//   save_bench [folder] [rounds]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "server/frame/atomic_file.h"

namespace fs = std::filesystem;
namespace frame = ossel::frame;

int main(int argc, char **argv) {
  const fs::path dir = fs::absolute(argc > 1 ? argv[1] : ".") / ("save-bench-" + frame::random_hex(8));
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
  fs::create_directories(dir);
  std::printf("save latency, median of %d saves, folder %s\n", rounds, dir.c_str());
  std::printf("%-8s %14s %14s %8s\n", "note", "before (ms)", "after (ms)", "ratio");
  for (const std::size_t size : {std::size_t{200} * 1000, std::size_t{5} * 1000 * 1000}) {
    std::string text;
    text.reserve(size);
    while (text.size() < size) text += "- [ ] a line of a long note, written again and again\n";
    text.resize(size);
    const fs::path note = dir / "note.md";
    std::vector<double> before, after;
    // Alternate the two ways so a slow patch of the disk falls on both alike.
    for (int i = 0; i < rounds; ++i) {
      text[i % text.size()] = static_cast<char>('a' + i % 26);
      before.push_back(ossel::bench::time_ms([&] { frame::write_file_atomic(note, text, {.sync = false}); }));
      after.push_back(ossel::bench::time_ms([&] { frame::write_file_atomic(note, text, {.sync = true}); }));
    }
    const double b = ossel::bench::median_ms(before), a = ossel::bench::median_ms(after);
    std::printf("%-8s %14.3f %14.3f %8.2f\n", size < 1000000 ? "200 kB" : "5 MB", b, a, b > 0 ? a / b : 0);
  }
  fs::remove_all(dir);
  return 0;
}
