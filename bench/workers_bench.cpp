// GET /health latency while connections are held: 140 reminder event streams (with the access
// token) and 1,100 clients without it that send part of a request and then trickle one header
// byte every 4 s. The baseline is the same request on the idle server, measured in the same run;
// the machine's load is printed beside each figure. Ends once the server dropped the trickling
// heads at their deadline (or after a minute).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/timing.h"
#include "tests/support/sidecar.h"

using namespace ossel;

namespace {

constexpr int kStreams = 140, kStalled = 1100, kSamples = 50;

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  return fd;
}

void send_text(int fd, const std::string &t) { (void)!::send(fd, t.data(), t.size(), MSG_NOSIGNAL); }

struct figures {
  double median, worst;
  int failed;
};

// Each sample on a fresh connection, as a page's request would find the server.
figures health_latency(const test::sidecar &s) {
  std::vector<double> ms;
  int failed = 0;
  for (int i = 0; i < kSamples; ++i) {
    auto cli = s.client();
    cli.set_read_timeout(30);
    bool ok = false;
    ms.push_back(bench::time_ms([&] {
      auto res = cli.Get("/health");
      ok = res && res->status == 200;
    }));
    if (!ok) ++failed;
  }
  return {bench::median_ms(ms), *std::max_element(ms.begin(), ms.end()), failed};
}

std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " " + five;
}

void print(const char *what, const figures &f) {
  std::printf("%-58s median %8.2f ms   worst %8.2f ms   failed %d/%d   load %s\n", what, f.median, f.worst,
              f.failed, kSamples, load().c_str());
}

}  // namespace

int main() {
  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &lim);
  test::sidecar s;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(s.port()) + "\r\n";
  health_latency(s);  // warm up
  print("baseline: GET /health, idle server", health_latency(s));

  std::vector<int> streams, stalled;
  for (int i = 0; i < kStreams; ++i) {
    streams.push_back(connect_to(s.port()));
    send_text(streams.back(), "GET /reminders/events HTTP/1.1\r\n" + host + test::auth_header_line() + "\r\n");
  }
  for (int i = 0; i < kStalled; ++i) {
    stalled.push_back(connect_to(s.port()));
    send_text(stalled.back(), "GET /health HTTP/1.1\r\nX-Slow: ");
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop) {
      for (int fd : stalled) send_text(fd, "x");
      for (int i = 0; i < 40 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));  // let every held connection reach the server
  char label[96];
  std::snprintf(label, sizeof label, "GET /health with %d event streams + %d trickling heads", kStreams, kStalled);
  print(label, health_latency(s));
  stop = true;
  trickle.join();

  // The trickling heads end at the server's head deadline, not by the client's pace.
  int dropped = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int fd : stalled) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(until - std::chrono::steady_clock::now());
    timeval wait{std::max<long>(1, static_cast<long>(left.count())), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char c;
    if (::recv(fd, &c, 1, 0) <= 0 && errno != EAGAIN) ++dropped;
  }
  std::printf("trickling heads closed by the server: %d of %d\n", dropped, kStalled);

  // How many of the streams the server still serves (it ends the oldest past its cap).
  int open = 0;
  for (int fd : streams) {
    char buf[4096];
    std::string got;
    timeval wait{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<std::size_t>(n));
    if (got.find("\r\n0\r\n\r\n") == std::string::npos && n != 0) ++open;
    ::close(fd);
  }
  for (int fd : stalled) ::close(fd);
  std::printf("event streams still open after the run: %d of %d (target < 100 ms median and worst above)\n", open,
              kStreams);
  return 0;
}
