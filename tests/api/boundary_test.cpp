// The server's outer gate on the wire: the access token, the origins and hosts it answers, body
// limits, and connections that stay open for long (event streams) or never finish their request.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sidecar.h"

namespace fs = std::filesystem;
using ossel::test::auth_header_line;
using ossel::test::json_of;
using ossel::test::read_file;
using ossel::test::sidecar;
using ossel::test::sidecar_options;
using ossel::test::test_token;

namespace {

// A connected socket whose reads give up after `timeout_s` (the failure criterion of a hang).
int connect_to(int port, int timeout_s = 10) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  timeval wait{timeout_s, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return fd;
}

bool send_all(int fd, const std::string &text) {
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

struct wire_reply {
  std::string text;     // everything received
  bool closed = false;  // the server ended the connection (rather than the read timing out)
  int status() const { return text.size() > 12 ? std::stoi(text.substr(9, 3)) : 0; }
  std::string body() const {
    const auto at = text.find("\r\n\r\n");
    return at == std::string::npos ? "" : text.substr(at + 4);
  }
  bool has_header(const std::string &line) const { return text.find("\r\n" + line + "\r\n") != std::string::npos; }
};

// Sends `request` as it is (possibly only the head of a longer one) and reads until the server
// closes or the read times out.
wire_reply exchange(int port, const std::string &request) {
  wire_reply r;
  const int fd = connect_to(port);
  if (fd < 0 || !send_all(fd, request)) {
    if (fd >= 0) ::close(fd);
    return r;
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) r.closed = true;
    if (n <= 0) break;
    r.text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return r;
}

std::string host_line(const sidecar &s) { return "Host: 127.0.0.1:" + std::to_string(s.port()) + "\r\n"; }

}  // namespace

TEST(AccessToken, EveryRequestButPreflightNeedsIt) {
  sidecar s;
  const std::string host = host_line(s);
  const std::string wrong(64, 'f');
  const std::string save = R"({"path": "kept-out.md", "content": "x"})";
  struct Case {
    const char *name;
    std::string request;
    int status;
  } cases[] = {
      {"no token", "GET /health HTTP/1.1\r\n" + host + "\r\n", 401},
      {"wrong token", "GET /health HTTP/1.1\r\n" + host + "Authorization: Bearer " + wrong + "\r\n\r\n", 401},
      {"wrong length", "GET /health HTTP/1.1\r\n" + host + "Authorization: Bearer " + std::string(test_token).substr(0, 63) + "\r\n\r\n", 401},
      {"other scheme", "GET /health HTTP/1.1\r\n" + host + "Authorization: Basic " + test_token + "\r\n\r\n", 401},
      {"wrong query", "GET /health?token=" + wrong + " HTTP/1.1\r\n" + host + "\r\n", 401},
      {"save without token",
       "POST /note/save HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: " +
           std::to_string(save.size()) + "\r\n\r\n" + save,
       401},
      {"foreign origin comes first", "GET /health HTTP/1.1\r\n" + host + "Origin: http://evil.test\r\n\r\n", 403},
      {"header", "GET /health HTTP/1.1\r\n" + host + auth_header_line() + "Connection: close\r\n\r\n", 200},
      {"query", "GET /health?token=" + std::string(test_token) + " HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 200},
      {"preflight without token",
       "OPTIONS /note/save HTTP/1.1\r\n" + host +
           "Origin: app://localhost\r\nAccess-Control-Request-Method: POST\r\n"
           "Access-Control-Request-Headers: authorization, content-type\r\nConnection: close\r\n\r\n",
       200},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = exchange(s.port(), c.request);
    EXPECT_EQ(r.status(), c.status) << r.text;
    EXPECT_TRUE(r.closed) << "the connection stayed open";
    if (c.status == 401) {
      EXPECT_EQ(nlohmann::json::parse(r.body(), nullptr, false), (nlohmann::json{{"detail", "missing or wrong access token"}}))
          << r.text;
      EXPECT_TRUE(r.has_header("Connection: close")) << r.text;
    }
  }
  // Nothing happened for the refused save.
  EXPECT_FALSE(fs::exists(s.vault() / "kept-out.md"));
  const auto pre = exchange(s.port(), cases[9].request);
  EXPECT_TRUE(pre.has_header("Access-Control-Allow-Headers: authorization, content-type")) << pre.text;
}

TEST(AccessToken, WithoutTheEnvironmentAFreshOneIsWrittenForTheOwnerOnly) {
  sidecar_options opts;
  opts.env["OSSEL_TOKEN"] = "";  // set but empty counts as absent
  sidecar s(opts);
  const fs::path file = s.data_dir() / "session-token";
  auto token_of = [&] {
    std::string t = read_file(file);
    while (!t.empty() && (t.back() == '\n')) t.pop_back();
    return t;
  };
  const std::string first = token_of();
  ASSERT_EQ(first.size(), 64u) << first;
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  auto cli = s.client();  // carries the test token, which this server does not know
  auto refused = cli.Get("/health");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  cli.set_bearer_token_auth(first);
  EXPECT_EQ(json_of(cli.Get("/health"))["ok"], true);

  // A new start replaces the file with a new token; the old one no longer opens anything.
  s.stop();
  ::chmod(file.c_str(), 0644);
  s.start();  // waits for any answer on /health
  const std::string second = token_of();
  EXPECT_NE(second, first);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  auto again = s.client();  // the new start has a new port
  again.set_bearer_token_auth(first);
  auto old = again.Get("/health");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, 401);
  EXPECT_EQ(s.stderr_text().find(second), std::string::npos) << "the token was logged";
}

TEST(AccessRules, OriginsAndHosts) {
  sidecar_options o;
  o.env["OSSEL_ALLOWED_ORIGINS"] = "http://127.0.0.1:5555, http://example.test";
  o.state_json = R"({"allowed_origins": ["http://from-state.test"]})";
  sidecar s(o);
  auto cli = s.client();
  struct Case {
    const char *name;
    httplib::Headers headers;
    int status;
    const char *allow_origin;  // expected Access-Control-Allow-Origin, "" for none
  } cases[] = {
      {"no origin", {}, 200, ""},
      {"shell origin", {{"Origin", "app://localhost"}}, 200, "app://localhost"},
      {"dev server", {{"Origin", "http://localhost:1420"}}, 200, "http://localhost:1420"},
      {"from environment", {{"Origin", "http://example.test"}}, 200, "http://example.test"},
      {"from state", {{"Origin", "http://from-state.test"}}, 200, "http://from-state.test"},
      {"foreign origin", {{"Origin", "http://evil.test"}}, 403, ""},
      {"rebound host", {{"Host", "evil.test:" + std::to_string(s.port())}}, 403, ""},
      {"wrong port", {{"Host", "127.0.0.1:1"}}, 403, ""},
      {"localhost", {{"Host", "localhost:" + std::to_string(s.port())}}, 200, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto res = cli.Get("/health", c.headers);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), c.allow_origin);
  }
  // Preflight for any method and header from an allowed origin.
  auto pre = cli.Options("/note/save", {{"Origin", "app://localhost"},
                                        {"Access-Control-Request-Method", "POST"},
                                        {"Access-Control-Request-Headers", "content-type, x-thing"}});
  ASSERT_TRUE(pre);
  EXPECT_EQ(pre->status, 200);
  EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Headers"), "content-type, x-thing");
  EXPECT_NE(pre->get_header_value("Access-Control-Allow-Methods").find("POST"), std::string::npos);
}

TEST(BodyLimits, RefusalsAnswerAtOnceWithTheBodyUnreadAndClose) {
  sidecar s;
  const std::string host = host_line(s);
  // Each request declares a huge body and sends none: an answer that arrives at all proves the
  // server did not wait for the body; the closed connection, that it will not read it later.
  const std::string head = "POST /note/save HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n";
  struct Case {
    const char *name;
    std::string request;
    int status;
  } cases[] = {
      {"no token", head + "Content-Length: 300000000\r\n\r\n", 401},
      {"foreign origin", head + "Origin: http://evil.test\r\n" + auth_header_line() + "Content-Length: 300000000\r\n\r\n", 403},
      {"over the limit", head + auth_header_line() + "Content-Length: 300000000\r\n\r\n", 413},
      {"just over the limit", head + auth_header_line() + "Content-Length: " + std::to_string(72u * 1024 * 1024 + 1) + "\r\n\r\n", 413},
      {"unreadable length", head + auth_header_line() + "Content-Length: 99999999999999999999999\r\n\r\n", 413},
      {"waits for 100 Continue", head + auth_header_line() + "Expect: 100-continue\r\nContent-Length: 300000000\r\n\r\n", 413},
      {"waits for 100 Continue, no token", head + "Expect: 100-continue\r\nContent-Length: 10\r\n\r\n", 401},
      {"gzip", head + auth_header_line() + "Content-Encoding: gzip\r\nContent-Length: 1000\r\n\r\n", 415},
      {"deflate chunked", head + auth_header_line() + "Content-Encoding: deflate\r\nTransfer-Encoding: chunked\r\n\r\n", 415},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = exchange(s.port(), c.request);
    EXPECT_EQ(r.status(), c.status) << r.text;
    EXPECT_TRUE(r.closed) << "the connection stayed open";
    EXPECT_TRUE(r.has_header("Connection: close")) << r.text;
    const auto body = nlohmann::json::parse(r.body(), nullptr, false);
    EXPECT_TRUE(body.is_object() && body.contains("detail") && body["detail"].is_string()) << r.text;
  }
  EXPECT_FALSE(fs::exists(s.vault() / "kept-out.md"));
  EXPECT_EQ(json_of(s.client().Get("/health"))["ok"], true);
}

TEST(Workers, HealthAnswersWhileStreamsAndStalledRequestsHoldConnections) {
  sidecar s;
  const std::string host = host_line(s);
  // More held connections than a fixed pool of 128 workers has, and two streams past the cap of
  // open event streams.
  constexpr int kStreams = 130, kStalled = 100;
  std::vector<int> streams, stalled;
  std::vector<std::string> seen(kStreams);
  char buf[4096];
  // One after the other, each served before the next, so the server saw them in this order.
  for (int i = 0; i < kStreams; ++i) {
    const int fd = connect_to(s.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_all(fd, "GET /reminders/events HTTP/1.1\r\n" + host + auth_header_line() + "\r\n"));
    streams.push_back(fd);
    while (seen[i].find("data: {\"kind\": \"open\"}") == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      ASSERT_GT(n, 0) << "stream " << i << ": " << seen[i];
      seen[i].append(buf, static_cast<std::size_t>(n));
    }
  }
  for (int i = 0; i < kStalled; ++i) {
    const int fd = connect_to(s.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_all(fd, "GET /health HTTP/1.1\r\nHo"));
    stalled.push_back(fd);
  }
  // The stalled clients keep trickling their headers, so no read deadline frees their threads.
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop) {
      for (int fd : stalled) ::send(fd, "o", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  auto cli = s.client();
  cli.set_connection_timeout(10);
  cli.set_read_timeout(10);
  auto health = cli.Get("/health");
  stop = true;
  trickle.join();
  ASSERT_TRUE(health) << httplib::to_string(health.error());
  EXPECT_EQ(health->status, 200);

  // Past the cap of open event streams the oldest is ended cleanly (its last chunk arrives), so a
  // page's fresh stream is always the one that gets served.
  std::string &oldest = seen.front();
  while (oldest.find("\r\n0\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(streams.front(), buf, sizeof buf, 0);
    if (n <= 0) break;
    oldest.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_NE(oldest.find("\r\n0\r\n\r\n"), std::string::npos) << "the oldest stream was not ended: " << oldest;
  for (int fd : streams) ::close(fd);
  for (int fd : stalled) ::close(fd);
}

namespace {

// Resident memory of a process, in bytes (VmRSS).
std::size_t resident_bytes(pid_t pid) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  const auto at = status.find("VmRSS:");
  return at == std::string::npos ? 0 : std::stoull(status.substr(at + 6)) * 1024;
}

}  // namespace

TEST(BodyLimits, AChunkedBodyIsCutAtTheLimitWith413) {
  sidecar s;
  const std::size_t before = resident_bytes(s.pid());
  const int fd = connect_to(s.port(), 60);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(send_all(fd, "POST /note/save HTTP/1.1\r\n" + host_line(s) + auth_header_line() +
                               "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"));
  // 400 MiB in 1 MiB chunks, sent beside the reading: the server answers long before the end.
  constexpr std::size_t kChunk = 1024 * 1024, kChunks = 400;
  std::atomic<std::size_t> sent{0};
  std::thread sender([&] {
    std::string chunk = "100000\r\n" + std::string(kChunk, ' ') + "\r\n";
    const std::string opening = "{\"path\": \"big.md\", \"content\": \"";
    if (!send_all(fd, "100000\r\n" + opening + std::string(kChunk - opening.size(), 'x') + "\r\n")) return;
    for (std::size_t i = 1; i < kChunks && send_all(fd, chunk); ++i) sent = i + 1;
  });
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::shutdown(fd, SHUT_RDWR);
  sender.join();
  ::close(fd);
  ASSERT_GE(text.size(), 12u) << text;
  EXPECT_EQ(text.substr(9, 3), "413") << text;
  EXPECT_NE(text.find(R"x({"detail":"request body too large (limit 72 MiB)"})x"), std::string::npos) << text;
  EXPECT_LT(sent.load(), kChunks) << "the whole body was read";
  // What was read stays within the limit, not the size of the body sent.
  EXPECT_LT(resident_bytes(s.pid()), before + 300u * 1024 * 1024);
  EXPECT_FALSE(fs::exists(s.vault() / "big.md"));
  EXPECT_EQ(json_of(s.client().Get("/health"))["ok"], true);
}
