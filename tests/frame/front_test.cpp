// The front door in process: heads are read without a thread each, have one deadline for the
// whole head, a cap on how many may be pending, and kept-alive connections behave as the HTTP
// library's own did.
#include "server/frame/front.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace frame = ossel::frame;
using namespace std::chrono_literals;

namespace {

// The server on a free port, served from a thread of its own; a route that holds its thread
// until released stands for an event stream.
class front_fixture {
 public:
  explicit front_fixture(frame::front_limits limits) : _svr(limits) {
    _svr.Get("/health", [](const httplib::Request &, httplib::Response &res) {
      res.set_content("{\"ok\":true}", "application/json");
    });
    _svr.Post("/echo", [](const httplib::Request &req, httplib::Response &res) {
      res.set_content(req.body, "text/plain");
    });
    _svr.Get("/hold", [this](const httplib::Request &, httplib::Response &res) {
      std::unique_lock<std::mutex> lock(_lock);
      ++_held;
      _changed.notify_all();
      _changed.wait(lock, [this] { return _released; });
      res.set_content("released", "text/plain");
    });
    _port = _svr.bind_to_any_port("127.0.0.1");
    EXPECT_TRUE(_svr.widen_backlog());
    _thread = std::thread([this] { _svr.listen_after_bind(); });
  }
  ~front_fixture() {
    release();
    _svr.stop();
    _thread.join();
  }
  frame::front_server &server() { return _svr; }
  int port() const { return _port; }
  // Waits until `n` held requests run (the test's own deadline fails it otherwise).
  bool wait_held(int n) {
    std::unique_lock<std::mutex> lock(_lock);
    return _changed.wait_for(lock, 30s, [&] { return _held >= n; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(_lock);
    _released = true;
    _changed.notify_all();
  }

 private:
  frame::front_server _svr;
  int _port = 0;
  std::thread _thread;
  std::mutex _lock;
  std::condition_variable _changed;
  int _held = 0;
  bool _released = false;
};

// A connected socket whose reads give up after `timeout_s` (the failure criterion of a hang).
int connect_to(int port, int timeout_s = 20) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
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

void send_text(int fd, const std::string &text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Reads until `ends_with` ends what was read, the server closes, or the read times out.
struct reading {
  std::string text;
  bool closed = false;  // the server ended the connection (not our read timeout)
};
reading read_until(int fd, const std::string &ends_with = {}) {
  reading r;
  char buf[4096];
  for (;;) {
    if (!ends_with.empty() && r.text.size() >= ends_with.size() &&
        r.text.compare(r.text.size() - ends_with.size(), ends_with.size(), ends_with) == 0)
      return r;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) r.closed = true;
    if (n <= 0) return r;
    r.text.append(buf, static_cast<std::size_t>(n));
  }
}

const std::string kHealth = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
const std::string kHealthBody = "{\"ok\":true}";

}  // namespace

TEST(Front, HealthIsAnsweredWhileManyHeadsTrickleAndEveryThreadButOneIsHeld) {
  frame::front_limits limits;
  limits.max_threads = 4;
  limits.started_threads = 4;
  front_fixture f(limits);
  // Three of the four threads run requests that do not end.
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(connect_to(f.port()));
    send_text(held.back(), "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  ASSERT_TRUE(f.wait_held(3));
  // Far more unfinished heads than threads: a thread per connection would be gone long before.
  std::vector<int> trickling;
  for (int i = 0; i < 300; ++i) {
    const int fd = connect_to(f.port());
    ASSERT_GE(fd, 0) << i;
    send_text(fd, "GET /health HTTP/1.1\r\nHo");
    trickling.push_back(fd);
  }
  for (int round = 0; round < 3; ++round) {
    for (int fd : trickling) send_text(fd, "s");
    const int fd = connect_to(f.port());
    send_text(fd, "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const auto r = read_until(fd);
    ::close(fd);
    EXPECT_NE(r.text.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << "round " << round << ": " << r.text;
    EXPECT_NE(r.text.find(kHealthBody), std::string::npos) << r.text;
  }
  // The unfinished heads were held, not dropped: one of them, finished now, is answered too.
  send_text(trickling.front(), "t: x\r\n\r\n");
  const auto late = read_until(trickling.front(), kHealthBody);
  EXPECT_NE(late.text.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << late.text;
  f.release();
  for (int fd : held) EXPECT_NE(read_until(fd, "released").text.find("released"), std::string::npos);
  for (int fd : held) ::close(fd);
  for (int fd : trickling) ::close(fd);
}

TEST(Front, AHeadPastItsDeadlineIsClosedHoweverOftenBytesArrive) {
  frame::front_limits limits;
  limits.head_deadline = 1500ms;
  front_fixture f(limits);
  f.server().set_keep_alive_timeout(1);
  struct Case {
    const char *name;
    std::string first;  // sent at once
    bool trickle;       // then one more header byte every 100 ms
  } cases[] = {
      {"silent", "", false},
      {"trickling", "GET /health HTTP/1.1\r\nX-Slow: ", true},
      {"kept alive, then trickling", kHealth + "GET /health HTTP/1.1\r\nX-Slow: ", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = connect_to(f.port());
    send_text(fd, c.first);
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    // The client's pace, not a wait: each byte alone would keep a per-read timeout from firing.
    std::thread client([&] {
      while (c.trickle && !stop && sent < 600) {
        if (::send(fd, "a", 1, MSG_NOSIGNAL) != 1) break;
        ++sent;
        std::this_thread::sleep_for(100ms);
      }
    });
    const auto r = read_until(fd);
    stop = true;
    client.join();
    EXPECT_TRUE(r.closed) << "still open after the read timeout: " << r.text;
    if (c.trickle) {
      EXPECT_LT(sent, 600) << "the head was never cut off";
    }
    // The finished request before the slow one was answered.
    EXPECT_EQ(r.text.find("200 OK") != std::string::npos, c.first.rfind(kHealth, 0) == 0) << r.text;
    ::close(fd);
  }
}

TEST(Front, PastTheCapOfPendingHeadsTheOldestGivesWay) {
  frame::front_limits limits;
  limits.max_pending_heads = 8;
  limits.head_deadline = 120s;  // far past the test: only the cap closes anything here
  front_fixture f(limits);
  std::vector<int> waiting;
  const auto open_partial = [&] {
    waiting.push_back(connect_to(f.port()));
    send_text(waiting.back(), "GET /health HTTP/1.1\r\n");
  };
  for (int i = 0; i < 8; ++i) open_partial();
  // Each newcomer that also waits pushes out the oldest waiting head.
  for (int i = 0; i < 3; ++i) {
    open_partial();
    EXPECT_TRUE(read_until(waiting[i]).closed) << "head " << i << " was not the one closed";
  }
  // A complete request still gets through, and the youngest waiting head, finished, is answered.
  const int fd = connect_to(f.port());
  send_text(fd, "GET /health HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_NE(read_until(fd).text.find(kHealthBody), std::string::npos);
  ::close(fd);
  send_text(waiting.back(), "Host: x\r\n\r\n");
  EXPECT_NE(read_until(waiting.back(), kHealthBody).text.find("200 OK"), std::string::npos);
  for (int w : waiting) ::close(w);
}

TEST(Front, KeptAliveConnectionsFollowTheLibraryRules) {
  frame::front_limits limits;
  limits.keep_alive_requests = 5;
  front_fixture f(limits);
  const int fd = connect_to(f.port());
  // Two requests in one send, then three one by one: five answers in order, the fifth closing.
  send_text(fd, kHealth + kHealth);
  // The two answers may come in one read or in two.
  const auto bodies = [](const std::string &text) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(kHealthBody, at)) != std::string::npos; at += kHealthBody.size()) ++n;
    return n;
  };
  std::string all;
  while (bodies(all) < 2) {
    const auto r = read_until(fd, kHealthBody);
    all += r.text;
    if (r.closed || r.text.empty()) break;
  }
  for (int i = 0; i < 3; ++i) {
    send_text(fd, kHealth);
    all += read_until(fd, kHealthBody).text;
  }
  const auto rest = read_until(fd);
  EXPECT_TRUE(rest.closed);
  std::vector<std::string> replies;
  for (std::size_t at = 0; (at = all.find("HTTP/1.1 ", at)) != std::string::npos; ++at) replies.push_back(all.substr(at, 200));
  ASSERT_EQ(replies.size(), 5u) << all;
  for (int i = 0; i < 4; ++i) EXPECT_NE(replies[i].find("Keep-Alive: timeout=5, max=5\r\n"), std::string::npos) << i;
  EXPECT_NE(replies[4].find("Connection: close\r\n"), std::string::npos) << replies[4];
  ::close(fd);
}

TEST(Front, TheNextRequestIsAnsweredHoweverItsPartsMeetTheWaitAfterAReply) {
  // After a reply the connection's thread waits a moment for the next request: whatever part of
  // it arrives then (none, part of the head, the head and part of a body) must reach the same
  // answer as when the event thread reads it all.
  const std::string body(300 * 1024, 'b');
  const std::string post = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  const std::string request = post + body;
  struct Case {
    const char *name;
    std::size_t first_part;  // bytes sent at once; the rest after the first part is answered or not
  } cases[] = {
      {"the head split", 20},
      {"the head alone", post.size()},
      {"the head and part of the body", post.size() + 1000},
      {"all of it", request.size()},
  };
  for (const auto linger : {0ms, 30000ms}) {
    frame::front_limits limits;
    limits.linger = linger;
    front_fixture f(limits);
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (linger.count() ? ", waiting" : ", not waiting"));
      const int fd = connect_to(f.port());
      send_text(fd, kHealth);
      ASSERT_NE(read_until(fd, kHealthBody).text.find("200 OK"), std::string::npos);
      send_text(fd, request.substr(0, c.first_part));
      send_text(fd, request.substr(c.first_part));
      const auto r = read_until(fd, body);
      EXPECT_FALSE(r.closed);
      EXPECT_NE(r.text.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << r.text.substr(0, 200);
      ASSERT_GE(r.text.size(), body.size());
      EXPECT_EQ(r.text.substr(r.text.size() - body.size()), body);
      // And the connection still serves the one after.
      send_text(fd, kHealth);
      EXPECT_NE(read_until(fd, kHealthBody).text.find("200 OK"), std::string::npos);
      ::close(fd);
    }
  }
}

TEST(Front, AKeptAliveHeadStillHasItsDeadlineWhenItStartedDuringTheWaitAfterAReply) {
  frame::front_limits limits;
  limits.linger = 30000ms;
  limits.head_deadline = 300ms;
  front_fixture f(limits);
  const int fd = connect_to(f.port());
  send_text(fd, kHealth);
  ASSERT_NE(read_until(fd, kHealthBody).text.find("200 OK"), std::string::npos);
  // Part of a head arrives while the thread waits; the rest never does.
  send_text(fd, "GET /health HTTP/1.1\r\nHo");
  EXPECT_TRUE(read_until(fd).closed);
  ::close(fd);
}
