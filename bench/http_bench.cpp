// Request latency against the floor the machine sets, each measured in the same run on one reused
// connection (TCP_NODELAY on the client, as a browser has it):
//   /health                 against a bare loopback round trip of the same size
//   /note/save 200 kB, 5 MB against writing the same bytes: temp file, fsync, rename, fsync folder
//                           (also as the interface saves, naming the text it started from)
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
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/timing.h"
#include "server/frame/atomic_file.h"
#include "server/vault/notes.h"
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

// One kept-alive connection as a browser holds it: each request leaves in one send and each
// reply is read into a buffer kept from one request to the next, so the figures are the
// server's and the wire's, not a client library's copies.
class raw_client {
 public:
  explicit raw_client(int port) : _port(port), _fd(connect_nodelay(port)) {}
  ~raw_client() { ::close(_fd); }
  raw_client(const raw_client &) = delete;
  raw_client &operator=(const raw_client &) = delete;

  // The reply's status; 0 when the connection failed.
  int request(const char *method, const std::string &target, const std::string &body = {}) {
    std::string head = std::string(method) + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(_port) +
                       "\r\n" + test::auth_header_line();
    if (std::string_view(method) != "GET")
      head += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    head += "\r\n";
    iovec parts[2] = {{head.data(), head.size()}, {const_cast<char *>(body.data()), body.size()}};
    std::size_t left = head.size() + body.size();
    iovec *at = parts;
    int count = body.empty() ? 1 : 2;
    while (left > 0) {
      msghdr m{};
      m.msg_iov = at;
      m.msg_iovlen = static_cast<std::size_t>(count);
      const ssize_t n = ::sendmsg(_fd, &m, MSG_NOSIGNAL);
      if (n <= 0) return 0;
      left -= static_cast<std::size_t>(n);
      for (auto k = static_cast<std::size_t>(n); count > 0 && k > 0;) {
        const std::size_t step = std::min(k, at->iov_len);
        at->iov_base = static_cast<char *>(at->iov_base) + step;
        at->iov_len -= step;
        k -= step;
        if (at->iov_len == 0) ++at, --count;
      }
    }
    // The head, then exactly the body its Content-Length names.
    std::size_t have = 0, head_end = 0;
    while (head_end == 0) {
      if (!_fill(have, have + 4096)) return 0;
      const std::string_view seen(_in.data(), have);
      if (const auto e = seen.find("\r\n\r\n"); e != std::string_view::npos) head_end = e + 4;
    }
    const std::string_view h(_in.data(), head_end);
    const int status = std::atoi(h.substr(9, 3).data());
    std::size_t length = 0;
    if (const auto at_len = h.find("Content-Length: "); at_len != std::string_view::npos)
      length = std::strtoull(h.data() + at_len + 16, nullptr, 10);
    // The server ends a connection after its last allowed request: the next one opens another.
    const bool closing = h.find("Connection: close") != std::string_view::npos;
    while (have < head_end + length)
      if (!_fill(have, head_end + length)) return 0;
    if (closing) {
      ::close(_fd);
      _fd = connect_nodelay(_port);
    }
    return status;
  }

 private:
  // Reads more into the buffer (up to `want` bytes in all); false when the connection ended.
  bool _fill(std::size_t &have, std::size_t want) {
    if (_in.size() < want) _in.resize(want);
    const ssize_t n = ::recv(_fd, _in.data() + have, _in.size() - have, 0);
    if (n <= 0) return false;
    have += static_cast<std::size_t>(n);
    return true;
  }

  int _port;
  int _fd;
  std::vector<char> _in;
};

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
  raw_client raw(s.port());
  const auto expect = [&](int got, int status, const char *what) {
    if (got != status) {
      std::fprintf(stderr, "%s: %d\n", what, got);
      failed = true;
    }
  };

  std::printf("median of %d requests on a reused connection; floors measured in the same run\n", rounds);
  {
    auto probe = cli.Get("/health");
    check(probe, 200, "health");
    const double floor = bare_round_trip(100, 160, rounds * 10);
    row("GET /health", median_of(rounds * 10, [&] { expect(raw.request("GET", "/health"), 200, "health"); }),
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
      expect(raw.request("POST", "/note/save", bodies[turn++]), 200, "save");
    });
    row((std::string("POST /note/save ") + label).c_str(), save, "temp file, fsync, rename, fsync dir", floor);

    // As the interface saves: naming the text it started from. Each save comes a little while
    // after the one before, as autosave does after typing stops (the wait is not timed).
    std::vector<double> based;
    for (int i = 0; i < rounds; ++i) {
      const std::string base = vault::text_sha256(text);
      text[turn++ % text.size()] = 'c';
      const std::string body = save_body(path, text, base);
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      based.push_back(bench::time_ms([&] { expect(raw.request("POST", "/note/save", body), 200, "save with base"); }));
    }
    row((std::string("POST /note/save ") + label + " + base").c_str(), bench::median_ms(based),
        "temp file, fsync, rename, fsync dir", floor);

    const fs::path file = s.vault() / path;
    const double read_floor = median_of(rounds, [&] { (void)read_whole(file); });
    const double read = median_of(rounds, [&] { expect(raw.request("GET", "/note?path=" + path), 200, "read"); });
    row((std::string("GET /note ") + label).c_str(), read, "reading the file", read_floor);
    // What the wire alone costs for a reply of that size (JSON adds a little to the text).
    row((std::string("GET /note ") + label).c_str(), read, "loopback transfer of as many bytes",
        bare_round_trip(200, size + size / 50, rounds));

    if (size > 1000000) {
      const std::string stale = save_body(path, text, std::string(64, '0'));
      const double conflict = median_of(rounds, [&] { expect(raw.request("POST", "/note/save", stale), 409, "409"); });
      row("409 save 5 MB", conflict, "target", 10.0);
    }
  }

  {
    std::string keys = "{\"path\": \"keys.md\", \"content\": \"x\"";
    for (int i = 0; i < 80000; ++i) keys += ", \"key" + std::to_string(i) + "\": 0";
    keys += "}";
    const std::string one = save_body("keys.md", std::string(keys.size() - 40, 'k'));
    const double floor = median_of(5, [&] { expect(raw.request("POST", "/note/save", one), 200, "one string"); });
    const double many = median_of(5, [&] { expect(raw.request("POST", "/note/save", keys), 200, "80,000 keys"); });
    row("body of 80,000 keys", many, "same size, one string", floor);
  }
  fs::remove_all(scratch);
  return failed ? 1 : 0;
}
