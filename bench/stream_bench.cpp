// Streaming path figures: the delay from a fragment leaving a local fake service to its event
// reaching the caller of stream_chat_tools, and the reply parser's throughput on a 1 MB stream.
// Each figure is printed beside a baseline measured in the same run.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/assistant/providers/chat_completions.h"
#include "server/assistant/providers/dispatch.h"
#include "server/assistant/providers/sse.h"
#include "server/assistant/secrets.h"
#include "server/assistant/settings.h"
#include "server/frame/app_paths.h"
#include "tests/support/fake_http.h"
#include "tests/support/temp_dir.h"

using namespace ossel;
using namespace ossel::assistant;
using namespace ossel::assistant::providers;
using json = nlohmann::ordered_json;
using steady = std::chrono::steady_clock;

namespace {

// 400 fragments 2 ms apart make each served reply last at least 800 ms.
constexpr int kFragments = 400;
const auto kGap = std::chrono::milliseconds(2);

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch()).count();
}

// Serves kFragments text deltas, each stamped with the moment it is written.
void serve_stamped(test::fake_http &svc, const std::string &path) {
  // Each request gets its own counter, held by shared_ptr inside the provider, which is called
  // again for every fragment after the handler has returned.
  svc.on("POST", path, [](const httplib::Request &, httplib::Response &res, int) {
    auto i = std::make_shared<int>(0);
    res.set_chunked_content_provider("text/event-stream", [i](size_t, httplib::DataSink &sink) {
      // After the last fragment comes a [DONE] line and the sink is closed; returning true ends
      // the reply without error.
      if (*i >= kFragments) {
        const std::string done = "data: [DONE]\n\n";
        sink.write(done.data(), done.size());
        sink.done();
        return true;
      }
      ++*i;
      std::this_thread::sleep_for(kGap);
      // The content is the send time in nanoseconds; the reader subtracts it from its own now_ns()
      // on arrival to get the delay.
      const auto chunk = test::sse_data({{"choices", {{{"delta", {{"content", std::to_string(now_ns())}}}}}}});
      return sink.write(chunk.data(), chunk.size());
    });
  });
}

struct summary {
  double median_ms, p90_ms, max_ms;
};
// Sorts a copy and picks by index; for 400 delays, the median is v[200] and p90 is v[360]. The
// vector must not be empty.
summary summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[v.size() * 9 / 10], v.back()};
}

// Baseline: the same reply read by a bare libcurl transfer that only finds the stamp.
std::vector<double> bare_curl_delays(const std::string &url) {
  // pending holds bytes across callbacks, because one stamp may arrive split between two writes.
  struct ctx {
    std::string pending;
    std::vector<double> delays;
  } c;
  CURL *h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, "{}");
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &c);
  // The unary + turns the captureless lambda into a plain function pointer, the form curl's
  // variadic setopt takes.
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char *d, size_t s, size_t n, void *u) {
    // The time is taken once per callback, so every stamp completed in this chunk is measured
    // against the chunk's arrival.
    const long long t = now_ns();
    auto *c = static_cast<ctx *>(u);
    c->pending.append(d, s * n);
    // 11 is the length of "content":" ; a stamp whose closing quote has not arrived yet stays in
    // pending for the next callback.
    for (auto at = c->pending.find("\"content\":\""); at != std::string::npos; at = c->pending.find("\"content\":\"")) {
      const auto end = c->pending.find('"', at + 11);
      if (end == std::string::npos) break;
      c->delays.push_back((t - std::stoll(c->pending.substr(at + 11, end - at - 11))) / 1e6);
      // Erasing up to the closing quote drops the used stamp, so the next find moves forward.
      c->pending.erase(0, end);
    }
    // Returning the full byte count tells curl all data was taken; any other value aborts the
    // transfer.
    return s * n;
  });
  curl_easy_perform(h);
  curl_easy_cleanup(h);
  return c.delays;
}

// A reply of about 1 MB in the shape services send: text deltas with ids and metadata, keep-alive
// comments, and tool calls whose arguments arrive in pieces; CR LF endings in places.
std::string recorded_stream() {
  std::string out;
  int n = 0;
  // Chunks are added until the text reaches 1 MiB. Every 7th ends in CR LF pairs, every 50th is
  // followed by a comment line, and every 200th by a tool-call piece.
  while (out.size() < 1024 * 1024) {
    ++n;
    json chunk = {{"id", "gen-1734300000-abcdef"},
                  {"object", "chat.completion.chunk"},
                  {"created", 1734300000},
                  {"model", "anthropic/claude-sonnet-4.6"},
                  {"choices", {{{"index", 0}, {"delta", {{"role", "assistant"}, {"content", "word \u00e9 " + std::to_string(n)}}}}}}};
    out += "data: " + chunk.dump() + (n % 7 ? "\n\n" : "\r\n\r\n");
    if (n % 50 == 0) out += ": OPENROUTER PROCESSING\n\n";
    if (n % 200 == 0) {
      // The arguments are an unfinished piece of JSON, so the accumulator has to join pieces
      // rather than parse each alone.
      json fragment = {{"index", n % 3}, {"function", {{"arguments", "{\\\"q\\\":"}}}};
      json tc = {{"choices", json::array({{{"delta", {{"tool_calls", json::array({fragment})}}}}})}};
      out += "data: " + tc.dump() + "\n\n";
    }
  }
  return out + "data: [DONE]\n\n";
}

// Bytes of data times passes over the total elapsed seconds; e.g. 1.05 MB × 20 passes in 0.1 s
// gives 210 MB/s.
template <class F>
double mb_per_s(const std::string &data, int reps, F &&f) {
  const auto t0 = steady::now();
  for (int r = 0; r < reps; ++r) f();
  const double s = std::chrono::duration<double>(steady::now() - t0).count();
  return data.size() * double(reps) / s / 1e6;
}

}  // namespace

int main() {
  test::temp_dir tmp;
  frame::set_app_root(tmp.path());
  use_secret_store(make_file_store());
  test::fake_http svc;
  serve_stamped(svc, "/chat/completions");
  settings::save_args a;
  a.provider = "api";
  a.api_base = svc.base_url();
  a.api_key = "bench";
  // Saves settings naming the fake service as the API base, so the streamed call below reaches
  // serve_stamped's handler.
  settings::save(a);

  // Warm-up, then the measured call.
  bare_curl_delays(svc.base_url() + "/chat/completions");
  // The first read only warms connections and code paths; only the second is summarised.
  const auto base = summarise(bare_curl_delays(svc.base_url() + "/chat/completions"));
  std::vector<double> delays;
  json messages = json::array({{{"role", "system"}, {"content", "s"}}, {{"role", "user"}, {"content", "u"}}});
  // No tools are offered and the tool runner returns an empty string; each event's text is parsed
  // back as its send stamp.
  stream_chat_tools(messages, json::array(), [](const std::string &, const json &) { return std::string(); },
                    [&](const chat_event &e) {
                      const long long t = now_ns();
                      delays.push_back((t - std::stoll(e.text)) / 1e6);
                    });
  const auto ours = summarise(delays);
  std::printf("fragment delay, %d fragments %lld ms apart (target: median < 5 ms)\n", kFragments,
              static_cast<long long>(kGap.count()));
  std::printf("  baseline bare libcurl read : median %.3f ms  p90 %.3f ms  max %.3f ms\n", base.median_ms, base.p90_ms,
              base.max_ms);
  std::printf("  stream_chat_tools event    : median %.3f ms  p90 %.3f ms  max %.3f ms  (%zu events)\n", ours.median_ms,
              ours.p90_ms, ours.max_ms, delays.size());

  const std::string data = recorded_stream();
  const int reps = 20;
  std::size_t sink = 0;
  // The baseline only finds newlines with memchr, the least any line-based parser must do.
  const double scan = mb_per_s(data, reps, [&] {
    for (const char *p = data.data(); (p = static_cast<const char *>(std::memchr(p, '\n', data.data() + data.size() - p)));
         ++p)
      ++sink;
  });
  const double split = mb_per_s(data, reps, [&] {
    // Feeding 4096-byte slices splits lines across slices, as network reads would, so the
    // splitter's carry-over is exercised.
    line_splitter s;
    for (std::size_t i = 0; i < data.size(); i += 4096)
      s.feed(std::string_view(data).substr(i, 4096), [&](std::string_view l) {
        sink += l.size();
        return true;
      });
  });
  const double full = mb_per_s(data, reps, [&] {
    tool_call_accumulator acc;
    sse_parser p([&](const json &v) {
      auto d = read_delta(v);
      sink += d.text.size();
      for (const auto &f : d.tool_calls) acc.add(f);
    });
    for (std::size_t i = 0; i < data.size(); i += 4096) p.feed(std::string_view(data).substr(i, 4096));
    p.finish();
  });
  std::printf("reply parsing, recorded stream of %.2f MB in 4 KiB pieces, %d passes\n", data.size() / 1e6, reps);
  std::printf("  baseline newline scan      : %8.1f MB/s\n", scan);
  std::printf("  line splitting             : %8.1f MB/s\n", split);
  std::printf("  SSE + JSON + deltas + tools: %8.1f MB/s\n", full);
  // Printing sink keeps the compiler from dropping the passes as unused work.
  std::printf("(checksum %zu)\n", sink);
  // Clears the secret store set at the start.
  use_secret_store(nullptr);
  return 0;
}
