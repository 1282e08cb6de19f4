// Routes see requests and replies only through the frame's own types: what a client sends must
// reach the route whole (captures, first of repeated fields, header names in any case, the body),
// and what the route sets must leave as it was set (status, headers, type, streamed and ranged
// bodies, errors through the wrapper).
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "server/frame/boundary.h"
#include "server/frame/front.h"
#include "server/frame/http.h"
#include "tests/support/temp_dir.h"

namespace frame = ossel::frame;

namespace {

constexpr const char *kToken = "types-test-token";

// Echoes what the route saw, one field a line.
void echo_route(const frame::request &req, frame::response &res) {
  std::string out = req.method + "\n" + req.path + "\n";
  // Index 0 is skipped: for /item/abc/42 the expected output lists only abc and 42, the two groups
  // of the route's pattern.
  for (std::size_t i = 1; i < req.captures.size(); ++i) out += "capture " + req.captures[i] + "\n";
  // With x=1&x=2 the first value, 1, is expected, and y= counts as present although its value is
  // empty.
  out += "x=" + req.get_param_value("x") + " has y=" + std::to_string(req.has_param("y")) +
         " has z=" + std::to_string(req.has_param("z")) + "\n";
  // The lookup is spelled x-TWICE while the client sends X-Twice twice, so it tests both
  // case-blind names and first-of-repeated.
  out += "twice=" + req.get_header_value("x-TWICE") + " has missing=" + std::to_string(req.has_header("X-Missing")) + "\n";
  out += "body " + std::to_string(req.body.size()) + "\n";
  res.set_content(std::move(out), "text/plain");
}

class served {
 public:
  // Order matters: the token is in place before routes are served, routes are registered before
  // serve_routes, and the port is bound before the listening thread starts.
  served() {
    ::setenv("OSSEL_TOKEN", kToken, 1);
    frame::establish_access_token(_dir.path());
    _routes.get(R"(/item/(\w+)/(\d+))", echo_route)
        .post("/echo", echo_route)
        .post("/mirror", [](const frame::request &req, frame::response &res) {
          res.set_content(std::string(req.body), "application/octet-stream");
        })
        .get("/headers", [](const frame::request &, frame::response &res) {
          res.set_header("X-Many", "one");
          res.set_header("X-Many", "two");
          frame::reply_json(res, frame::ordered_json{{"ok", true}});
        })
        .get("/plain-status", [](const frame::request &, frame::response &res) { res.set_header("ETag", "\"t\""); })
        .get("/stream", [this](const frame::request &, frame::response &res) {
          // The list is shared, so every copy of the provider pops the same pieces. It is stored
          // reversed and popped from the back, so the reply reads a, b, c.
          auto left = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"c\n", "b\n", "a\n"});
          frame::stream_headers(res);
          res.stream(
              "application/x-ndjson",
              [left](frame::reply_sink &sink) {
                // Once the pieces run out, the provider marks the sink done and reports success.
                if (left->empty()) {
                  sink.done();
                  return true;
                }
                const std::string piece = left->back();
                left->pop_back();
                return sink.write(piece.data(), piece.size());
              },
              [this](bool ok) { _stream_end.set_value(ok); });
        })
        .get("/ranged", [](const frame::request &req, frame::response &res) {
          // Static, so the capture-less provider can still reach the text after the route returns.
          static const std::string text = "0123456789";
          // Keeps only ranges that fit, as a file route does.
          std::vector<frame::byte_range> kept;
          for (const auto &r : req.ranges)
            if (r.first >= 0 && r.first < 10) kept.push_back({r.first, std::min<std::int64_t>(r.second, 9)});
          res.ranges = kept;
          res.provide(text.size(), "text/plain", [](std::size_t offset, std::size_t length, frame::reply_sink &sink) {
            return sink.write(text.data() + offset, length);
          });
        })
        .get("/missing", [](const frame::request &, frame::response &res) {
          // Set before the throw; the test expects this header to survive the error reply.
          res.set_header("ETag", "\"kept\"");
          throw frame::domain_error(frame::fault_kind::NOT_FOUND, "note not found: a.md");
        });
    frame::serve_routes(_svr, _routes, _port);
    _port = _svr.bind_to_any_port("127.0.0.1");
    _thread = std::thread([this] { _svr.listen_after_bind(); });
  }
  // stop must come before join, or join would wait on a listen loop that never ends.
  ~served() {
    _svr.stop();
    _thread.join();
  }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", _port);
    c.set_bearer_token_auth(kToken);
    return c;
  }
  // How the one streamed reply ended, once it has (the end runs after the last byte is sent).
  std::future<bool> stream_end() { return _stream_end.get_future(); }

 private:
  // Declared first, so the directory exists before the constructor hands its path to
  // establish_access_token.
  ossel::test::temp_dir _dir;
  frame::router _routes;
  frame::front_server _svr;
  int _port = 0;
  std::thread _thread;
  std::promise<bool> _stream_end;
};

}  // namespace

TEST(HttpTypes, RequestsReachTheRouteWhole) {
  served s;
  std::string big(5 * 1024 * 1024, 'n');
  // Letters every 4099 bytes make a shifted or dropped chunk visible: offset 0 gets 'a', offset
  // 4099 gets 4099 % 26 = 17, 'r'.
  for (std::size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>('a' + i % 26);
  struct Case {
    const char *name;
    const char *method;
    const char *path;
    httplib::Headers headers;
    std::string body;
    std::string expected;
  } cases[] = {
      {"captures, first of a repeated query field, header name in another case", "GET", "/item/abc/42?x=1&x=2&y=",
       {{"X-Twice", "first"}, {"X-Twice", "second"}}, "",
       "GET\n/item/abc/42\ncapture abc\ncapture 42\nx=1 has y=1 has z=0\ntwice=first has missing=0\nbody 0\n"},
      {"nothing asked", "GET", "/item/z/0", {}, "",
       "GET\n/item/z/0\ncapture z\ncapture 0\nx= has y=0 has z=0\ntwice= has missing=0\nbody 0\n"},
      {"a body", "POST", "/echo", {}, "{\"a\":1}",
       "POST\n/echo\nx= has y=0 has z=0\ntwice= has missing=0\nbody 7\n"},
  };
  auto cli = s.client();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Result res = std::string(c.method) == "GET" ? cli.Get(c.path, c.headers)
                                                         : cli.Post(c.path, c.headers, c.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, c.expected);
  }
  // A large body arrives byte for byte.
  auto res = cli.Post("/mirror", big, "application/octet-stream");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // EXPECT_TRUE on == keeps a failure from printing two 5 MiB strings; only the sizes are shown.
  EXPECT_TRUE(res->body == big) << "sizes " << res->body.size() << " and " << big.size();
}

TEST(HttpTypes, RepliesLeaveAsTheRouteSetThem) {
  served s;
  // The future is taken before any request, since get_future may be called only once.
  auto stream_end = s.stream_end();
  struct Case {
    const char *name;
    const char *path;
    httplib::Headers headers;
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> reply_headers;
  } cases[] = {
      {"repeated headers and the JSON type", "/headers", {}, 200, "{\"ok\":true}",
       {{"Content-Type", "application/json; charset=utf-8"}, {"X-Many", "one"}}},
      {"status left unset is 200, headers without a body", "/plain-status", {}, 200, "", {{"ETag", "\"t\""}}},
      {"a streamed reply in order", "/stream", {}, 200, "a\nb\nc\n",
       {{"Content-Type", "application/x-ndjson"}, {"Cache-Control", "no-cache"}, {"X-Accel-Buffering", "no"}}},
      {"a sized reply whole", "/ranged", {}, 200, "0123456789", {{"Content-Type", "text/plain"}}},
      {"a sized reply cut to the route's ranges", "/ranged", {{"Range", "bytes=2-40"}}, 206, "23456789",
       {{"Content-Range", "bytes 2-9/10"}}},
      {"a domain error keeps the headers set before it", "/missing", {}, 404,
       R"({"detail":"note not found: a.md"})", {{"ETag", "\"kept\""}, {"Content-Type", "application/json; charset=utf-8"}}},
      {"no such route", "/nowhere", {}, 404, R"({"detail":"Not Found"})", {}},
  };
  auto cli = s.client();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto res = cli.Get(c.path, c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.body);
    // get_header_value gives the first value, so X-Many reads one; the second is checked
    // separately below.
    for (const auto &[name, value] : c.reply_headers) EXPECT_EQ(res->get_header_value(name), value) << name;
  }
  auto res = cli.Get("/headers");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value_count("X-Many"), 2u);
  EXPECT_EQ(res->get_header_value("X-Many", 1), "two");
  // The end callback runs after the last byte is sent, which can come after the client already
  // holds the body, so the test waits up to 30 seconds for it.
  ASSERT_EQ(stream_end.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(stream_end.get());
}
