// Request latency against the floor the machine sets, each measured in the same run on one reused
// connection (TCP_NODELAY on the client, as a browser has it):
//   /health                 against a bare loopback round trip of the same size
//   /note/save 200 kB, 5 MB against writing the same bytes: temp file, fsync, rename, fsync folder
//   GET /note 200 kB, 5 MB  against reading the note's file
//   a 409 save at 5 MB      (nothing written; target under 10 ms)
//   a body of 80,000 keys   against a body of the same size holding one string
// The machine's load (1 and 5 minutes) is printed beside every figure.
//   http_bench [rounds]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/timing.h"
#include "server/frame/atomic_file.h"
#include "tests/support/sidecar.h"

using namespace ossel;
namespace fs = std::filesystem;

namespace {

std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " " + five;
}

void row(const char *what, double ms, const char *floor_name, double floor_ms) {
  std::printf("%-28s %9.3f ms   %-34s %9.3f ms   ratio %6.2f   load %s\n", what, ms, floor_name, floor_ms,
              floor_ms > 0 ? ms / floor_ms : 0, load().c_str());
  std::fflush(stdout);
}

int listen_any(int &port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  ::listen(fd, 1);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

int connect_nodelay(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// A request of `ask` bytes answered by `answer` bytes, over a reused loopback connection.
double bare_round_trip(std::size_t ask, std::size_t answer, int rounds) {
  int port = 0;
  const int lfd = listen_any(port);
  std::thread echo([&] {
    const int fd = ::accept(lfd, nullptr, nullptr);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string in(ask, '\0'), out(answer, 'x');
    for (int i = 0; i < rounds; ++i) {
      for (std::size_t got = 0; got < ask;) got += static_cast<std::size_t>(std::max<ssize_t>(0, ::recv(fd, in.data(), ask - got, 0)));
      ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    }
    ::close(fd);
  });
  const int fd = connect_nodelay(port);
  std::string q(ask, 'q'), r(answer, '\0');
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    ms.push_back(bench::time_ms([&] {
      ::send(fd, q.data(), q.size(), MSG_NOSIGNAL);
      for (std::size_t got = 0; got < answer;) got += static_cast<std::size_t>(std::max<ssize_t>(0, ::recv(fd, r.data(), answer - got, 0)));
    }));
  }
  echo.join();
  ::close(fd);
  ::close(lfd);
  return bench::median_ms(ms);
}

std::string read_whole(const fs::path &p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  std::string out(fs::file_size(p), '\0');
  for (std::size_t at = 0; at < out.size();) {
    const ssize_t n = ::read(fd, out.data() + at, out.size() - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return out;
}

std::string note_text(std::size_t size) {
  std::string text;
  text.reserve(size);
  while (text.size() < size) text += "- [ ] a line of a long note, \"quoted\", written again and again\n";
  text.resize(size);
  return text;
}

std::string save_body(const std::string &path, const std::string &content, const std::string &base = {}) {
  nlohmann::ordered_json b{{"path", path}, {"content", content}};
  if (!base.empty()) b["base"] = base;
  return b.dump();
}

template <class Fn>
double median_of(int rounds, Fn fn) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) ms.push_back(bench::time_ms(fn));
  return bench::median_ms(ms);
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
  test::sidecar s;
  auto cli = s.client();
  cli.set_keep_alive(true);
  cli.set_tcp_nodelay(true);
  cli.set_read_timeout(120);
  cli.set_write_timeout(120);
  bool failed = false;
  const auto check = [&](const httplib::Result &res, int status, const char *what) {
    if (!res || res->status != status) {
      std::fprintf(stderr, "%s: %s\n", what, res ? std::to_string(res->status).c_str() : httplib::to_string(res.error()).c_str());
      failed = true;
    }
  };

  std::printf("median of %d requests on a reused connection; floors measured in the same run\n", rounds);
  {
    auto probe = cli.Get("/health");
    check(probe, 200, "health");
    const double floor = bare_round_trip(100, 160, rounds * 10);
    row("GET /health", median_of(rounds * 10, [&] { check(cli.Get("/health"), 200, "health"); }),
        "loopback round trip", floor);
  }

  const fs::path scratch = s.root() / "bench-floor";  // same disk, outside the vault
  fs::create_directories(scratch);
  for (const std::size_t size : {std::size_t{200} * 1000, std::size_t{5} * 1000 * 1000}) {
    const char *label = size < 1000000 ? "200 kB" : "5 MB";
    std::string text = note_text(size);
    const std::string path = std::string("bench-") + label[0] + ".md";
    check(cli.Post("/note/save", save_body(path, text), "application/json"), 200, "first save");
    // Each save changes one byte, as typing does.
    int turn = 0;
    const double floor = median_of(rounds, [&] {
      text[turn++ % text.size()] = 'a';
      frame::write_file_atomic(scratch / "floor.md", text, {.sync = true});
    });
    // The bodies are made before the clock runs: only the request is timed.
    std::vector<std::string> bodies;
    for (int i = 0; i < rounds; ++i) {
      text[turn++ % text.size()] = 'b';
      bodies.push_back(save_body(path, text));
    }
    turn = 0;
    const double save = median_of(rounds, [&] {
      check(cli.Post("/note/save", bodies[turn++], "application/json"), 200, "save");
    });
    row((std::string("POST /note/save ") + label).c_str(), save, "temp file, fsync, rename, fsync dir", floor);

    const fs::path file = s.vault() / path;
    const double read_floor = median_of(rounds, [&] { (void)read_whole(file); });
    const double read = median_of(rounds, [&] { check(cli.Get("/note?path=" + path), 200, "read"); });
    row((std::string("GET /note ") + label).c_str(), read, "reading the file", read_floor);

    if (size > 1000000) {
      const std::string stale = save_body(path, text, std::string(64, '0'));
      const double conflict = median_of(rounds, [&] { check(cli.Post("/note/save", stale, "application/json"), 409, "409"); });
      row("409 save 5 MB", conflict, "target", 10.0);
    }
  }

  {
    std::string keys = "{\"path\": \"keys.md\", \"content\": \"x\"";
    for (int i = 0; i < 80000; ++i) keys += ", \"key" + std::to_string(i) + "\": 0";
    keys += "}";
    const std::string one = save_body("keys.md", std::string(keys.size() - 40, 'k'));
    const double floor = median_of(5, [&] { check(cli.Post("/note/save", one, "application/json"), 200, "one string"); });
    const double many = median_of(5, [&] { check(cli.Post("/note/save", keys, "application/json"), 200, "80,000 keys"); });
    row("body of 80,000 keys", many, "same size, one string", floor);
  }
  fs::remove_all(scratch);
  return failed ? 1 : 0;
}
