// GET /graph on a generated vault against two baselines from the same run: ripgrep counting "[["
// over the same vault, single-threaded, and GET /health (the request path with no work behind it).
// Also timed: the first request right after the server starts (racing the server's own build in
// the background), and a request after one note was touched, which reads only that note again.
// The machine's load average is printed beside the figures.
// Usage: graph_bench [vault folder] [runs]   (default bench/vaults/v10000, 5 runs; median reported)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "tests/support/sidecar.h"

namespace fs = std::filesystem;
using ossel::bench::median_ms;
using ossel::bench::time_ms;

int main(int argc, char **argv) {
  const fs::path vault = fs::absolute(argc > 1 ? argv[1] : OSSEL_SOURCE_DIR "/bench/vaults/v10000");
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (!fs::is_directory(vault)) {
    std::fprintf(stderr, "no vault at %s (make one with /work/shared/tools/make-vault --notes 10000 --out %s)\n",
                 vault.c_str(), vault.c_str());
    return 1;
  }
  ossel::test::sidecar_options o;
  o.state_json = "{\"notes_folder\": \"" + vault.string() + "\"}";
  ossel::test::sidecar s(o);
  auto cli = s.client();
  cli.set_read_timeout(120);

  std::size_t nodes = 0, bytes = 0;
  std::vector<double> graph, rg, health, touched;
  auto get_graph = [&] {
    auto res = cli.Get("/graph");
    if (!res || res->status != 200) {
      std::fprintf(stderr, "GET /graph failed\n");
      std::exit(1);
    }
    return res;
  };
  const double first = time_ms([&] { get_graph(); });
  fs::path touch;
  for (const auto &e : fs::directory_iterator(vault))
    if (e.is_regular_file() && e.path().extension() == ".md") {
      touch = e.path();
      break;
    }
  const std::string rg_cmd = "rg -c -F '[[' -j1 '" + vault.string() + "' > /dev/null";
  for (int i = 0; i < runs; ++i) {
    rg.push_back(time_ms([&] {
      if (std::system(rg_cmd.c_str()) == -1) std::perror("rg");
    }));
    health.push_back(time_ms([&] {
      if (auto res = cli.Get("/health"); !res || res->status != 200) {
        std::fprintf(stderr, "GET /health failed\n");
        std::exit(1);
      }
    }));
    graph.push_back(time_ms([&] {
      auto res = get_graph();
      bytes = res->body.size();
      nodes = nlohmann::json::parse(res->body)["nodes"].size();
    }));
  }
  // Last, as it leaves the note freshly modified (its content stays as it was).
  for (int i = 0; i < runs && !touch.empty(); ++i) {
    fs::last_write_time(touch, fs::file_time_type::clock::now());
    touched.push_back(time_ms([&] { get_graph(); }));
  }
  const double g = median_ms(graph), b = median_ms(rg);
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) load[0] = load[1] = load[2] = -1;
  std::printf("vault %s, %d runs (median); load average %.2f %.2f %.2f\n", vault.c_str(), runs, load[0], load[1], load[2]);
  std::printf("baseline GET /health       : %8.2f ms\n", median_ms(health));
  std::printf("baseline rg -c -F '[[' -j1 : %8.1f ms\n", b);
  std::printf("first GET /graph at start  : %8.1f ms\n", first);
  std::printf("GET /graph                 : %8.1f ms  (%zu nodes, %zu bytes)\n", g, nodes, bytes);
  if (!touched.empty()) std::printf("GET /graph, one note touched: %6.1f ms\n", median_ms(touched));
  std::printf("ratio                      : %8.2fx  (target <= 1.50x)\n", g / b);
  return 0;
}
