/*
 * Runs an httplib server on a loopback port in a background thread and routes every GET, POST, PUT
 * and DELETE through one dispatcher. The dispatcher logs each request, counts calls per "method
 * path" key, and runs the handler a test installed with on(); with no handler it answers 404. One
 * mutex guards the handler table, the counts and the log, because the server's threads and the
 * test's thread both reach them. The atomic stopping flag lets streaming and stalling handlers
 * return, so the destructor's stop and join can finish. Two free helpers give a loopback port with
 * no listener and format server-sent events.
 */
#include "tests/support/fake_http.h"

#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

namespace ossel::test {

// Header names match without regard to case, and the first matching entry wins.
std::string recorded_request::header(const std::string &name) const {
  for (const auto &[k, v] : headers)
    if (::strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return "";
}

// Parsing with exceptions turned off gives a discarded value for a body that is not JSON, instead
// of throwing.
nlohmann::ordered_json recorded_request::json() const { return nlohmann::ordered_json::parse(body, nullptr, false); }

fake_http::fake_http() {
  // Small writes go out at once: latency figures measure the client, not Nagle's algorithm.
  _svr.set_tcp_nodelay(true);
  // The ".*" patterns send every path to _dispatch, so routes are matched by exact path there
  // rather than by httplib.
  auto d = [this](const httplib::Request &req, httplib::Response &res) { _dispatch(req, res); };
  _svr.Get(".*", d);
  _svr.Post(".*", d);
  _svr.Put(".*", d);
  _svr.Delete(".*", d);
  // The port is bound here, before the listening thread starts, so port() and base_url() are valid
  // as soon as the constructor returns.
  _port = _svr.bind_to_any_port("127.0.0.1");
  if (_port <= 0) throw std::runtime_error("fake_http: cannot bind");
  _thread = std::thread([this] { _svr.listen_after_bind(); });
  while (!_svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

fake_http::~fake_http() {
  // The flag is set before stop() so that handlers looping in stream or stall see it and return;
  // otherwise the server's workers could not finish and the join would not return.
  _stopping = true;
  _svr.stop();
  if (_thread.joinable()) _thread.join();
}

void fake_http::on(const std::string &method, const std::string &path, handler h) {
  std::lock_guard<std::mutex> g(_mutex);
  _handlers[method + " " + path] = std::move(h);
}

void fake_http::_dispatch(const httplib::Request &req, httplib::Response &res) {
  handler h;
  int n = 0;
  {
    std::lock_guard<std::mutex> g(_mutex);
    _requests.push_back({req.method, req.path, req.body, req.headers});
    const auto key = req.method + " " + req.path;
    // The post-increment gives the first call 0 and the second call 1. Calls are counted and
    // logged even when no handler exists.
    n = _counts[key]++;
    // The handler is copied so it runs outside the lock. It can then call on() or requests()
    // without deadlock, and a replacement installed meanwhile does not affect this call.
    if (auto it = _handlers.find(key); it != _handlers.end()) h = it->second;
  }
  if (!h) {
    res.status = 404;
    res.set_content(R"({"error":"not scripted"})", "application/json");
    return;
  }
  h(req, res, n);
}

std::vector<recorded_request> fake_http::requests() const {
  std::lock_guard<std::mutex> g(_mutex);
  return _requests;
}

std::vector<recorded_request> fake_http::requests(const std::string &path) const {
  std::lock_guard<std::mutex> g(_mutex);
  std::vector<recorded_request> out;
  for (const auto &r : _requests)
    if (r.path == path) out.push_back(r);
  return out;
}

void fake_http::stream(httplib::Response &res, const std::string &content_type, std::vector<std::string> chunks,
                       std::chrono::milliseconds gap, bool hold_open) {
  // The chunks and the cursor live in shared pointers held by the provider, because httplib calls
  // the provider repeatedly after this function has returned. Each call writes one chunk.
  auto pending = std::make_shared<std::vector<std::string>>(std::move(chunks));
  auto next = std::make_shared<std::size_t>(0);
  res.set_chunked_content_provider(content_type, [this, pending, next, gap, hold_open](size_t, httplib::DataSink &sink) {
    if (*next < pending->size()) {
      if (gap.count() > 0) std::this_thread::sleep_for(gap);
      const auto &c = (*pending)[(*next)++];
      return sink.write(c.data(), c.size());
    }
    // After the last chunk, a held stream idles until the client stops reading or the service
    // begins stopping.
    while (hold_open && !_stopping && sink.is_writable())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sink.done();
    return true;
  });
}

void fake_http::stall() {
  while (!_stopping) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Binding to port 0 lets the kernel choose a port, and getsockname reads it back. The socket is
// then closed, so nothing listens there.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

std::string sse_data(const nlohmann::ordered_json &object) { return "data: " + object.dump() + "\n\n"; }

}  // namespace ossel::test
