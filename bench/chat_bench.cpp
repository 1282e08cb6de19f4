// Time from POST /chat to the first byte of the reply stream, with a local fake model that answers
// at once, on a copy of a 10,000-note vault with a 3,000-character activity log and an agenda.
// Baselines from the same run: GET /chatlog on the same server (the HTTP floor) and POST /chat on
// an empty vault (the route without vault size).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "server/day/clock.h"
#include "tests/support/fake_http.h"
#include "tests/support/sidecar.h"

using namespace ossel;
using json = nlohmann::ordered_json;
namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace {

// Each figure comes from 40 timed requests, so `summarise` picks index 20 for the median, index 36
// for p90 and index 0 for the minimum.
constexpr int kRuns = 40;

struct figures {
  double median_ms, p90_ms, min_ms;
};

// Takes the samples by value, so sorting leaves the caller's vector alone. It needs at least one
// sample. With an odd count it picks the middle, and with an even count the upper middle.
figures summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 9 / 10], v.front()};
}

// Milliseconds until the first byte of the body arrives.
double first_byte_ms(httplib::Client &cli, const std::string &method, const std::string &path, const std::string &body) {
  // The clock starts before `send`, so the figure includes writing the request and any connection
  // setup, not just the server's work.
  const auto start = steady::now();
  // A value of -1 means no body byte has arrived yet. A 200 reply with an empty body therefore
  // returns -1.
  double first = -1;
  auto on_data = [&](const char *, std::size_t) {
    // Only the first chunk sets the time. Later chunks are accepted but ignored, so the rest of
    // the stream does not change the figure.
    if (first < 0) first = std::chrono::duration<double, std::milli>(steady::now() - start).count();
    return true;
  };
  httplib::Request req;
  req.method = method;
  req.path = path;
  if (method == "POST") {
    req.body = body;
    req.set_header("Content-Type", "application/json");
  }
  // Reading the body through a content receiver delivers chunks as they arrive. This is what lets
  // the time reflect the first byte rather than the end of the stream.
  req.content_receiver = [&](const char *d, std::size_t n, std::uint64_t, std::uint64_t) { return on_data(d, n); };
  httplib::Result res = cli.send(req);
  // Any failed request or non-200 status ends the whole benchmark with exit code 1, instead of
  // producing a skewed figure.
  if (!res || res->status != 200) {
    std::fprintf(stderr, "%s %s failed\n", method.c_str(), path.c_str());
    std::exit(1);
  }
  return first;
}

void setup_day(const test::sidecar &s, const fs::path &vault) {
  const auto now = day::now_local();
  const std::string today = day::fmt_date(day::date_of(now));
  std::string activity;
  // Appends whole lines until the log reaches at least 3,000 characters. Each line stamps today's
  // date and names a different note number.
  for (int i = 0; activity.size() < 3000; ++i)
    activity += today + " 9:" + (i < 10 ? "0" : "") + std::to_string(i % 60) + " AM \u00b7 note edited \u00b7 Projects/Note " +
                std::to_string(i) + ".md\n";
  test::write_file(vault / "System" / "Activity" / (today + ".md"), activity);
  test::write_file(vault / "Dailies" / (today + ".md"), "- [ ] water plants\n- [ ] file taxes\n- [x] run\n");
  json recs = json::array();
  // Six reminders, the first 3 hours from now and then one a day: d=0 is now+3h and d=5 is
  // now+123h.
  for (int d = 0; d < 6; ++d)
    recs.push_back({{"id", "0000000" + std::to_string(d)},
                    {"when", day::fmt_minute(now + std::chrono::hours(3 + 24 * d))},
                    {"text", "reminder " + std::to_string(d)}});
  // Reminders go into the server's data folder, not into the vault.
  test::write_file(s.data_dir() / "reminders.json", recs.dump(2));
}

figures run_chat(const test::sidecar &s, int runs) {
  auto cli = s.client();
  const std::string body = json{{"messages", {{{"role", "user"}, {"content", "what is on today?"}}}}}.dump();
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) t.push_back(first_byte_ms(cli, "POST", "/chat", body));
  return summarise(t);
}

figures run_chatlog(const test::sidecar &s, int runs) {
  auto cli = s.client();
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) t.push_back(first_byte_ms(cli, "GET", "/chatlog", ""));
  return summarise(t);
}

void print(const char *name, const figures &f) {
  std::printf("%-44s median %7.2f ms   p90 %7.2f ms   min %7.2f ms\n", name, f.median_ms, f.p90_ms, f.min_ms);
}

}  // namespace

int main(int argc, char **argv) {
  // An optional first argument replaces the default vault folder.
  const fs::path source = argc > 1 ? fs::path(argv[1]) : fs::path(OSSEL_SOURCE_DIR) / "bench" / "vaults" / "v10000";
  if (!fs::is_directory(source)) {
    std::fprintf(stderr, "no vault at %s (make it with make-vault --notes 10000)\n", source.c_str());
    return 1;
  }
  test::fake_http model;
  // The fake model answers every completion with one SSE chunk carrying "ok" and then [DONE], so
  // the model itself adds almost no time.
  model.on("POST", "/chat/completions", [](const httplib::Request &, httplib::Response &res, int) {
    res.set_content(test::sse_data({{"choices", {{{"delta", {{"content", "ok"}}}}}}}) + "data: [DONE]\n\n",
                    "text/event-stream");
  });
  auto options = [&](const fs::path &vault) {
    test::sidecar_options o;
    o.state_json = json{{"provider", "api"},
                        {"api_base", model.base_url()},
                        {"api_key", "sk-bench"},
                        {"notes_folder", vault.string()}}
                       .dump();
    return o;
  };

  test::temp_dir tmp;
  const fs::path big = tmp.path() / "v10k";
  const auto copy_start = steady::now();
  // The benchmark works on a copy, so the files `setup_day` writes never touch the source vault.
  fs::copy(source, big, fs::copy_options::recursive);
  std::printf("vault copied in %.0f ms\n",
              std::chrono::duration<double, std::milli>(steady::now() - copy_start).count());
  const fs::path empty = tmp.path() / "empty";
  fs::create_directories(empty);

  // Both servers get the same day files, so the only difference between them is the size of the
  // vault.
  test::sidecar large(options(big));
  setup_day(large, big);
  test::sidecar small(options(empty));
  setup_day(small, empty);

  // These warm-up runs are discarded. Their figures are not printed.
  run_chat(large, 3);  // warm the page cache and the connections
  run_chat(small, 3);
  print("baseline: GET /chatlog (10k vault server)", run_chatlog(large, kRuns));
  print("baseline: POST /chat, empty vault", run_chat(small, kRuns));
  // This is the figure under test. The two lines above give the HTTP floor and the cost of the
  // route without any vault.
  print("POST /chat, 10k-note vault (target < 30 ms)", run_chat(large, kRuns));
  return 0;
}
