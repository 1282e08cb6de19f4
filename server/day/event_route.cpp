#include "server/day/event_route.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "server/frame/http.h"
#include "server/frame/json_text.h"

namespace ossel::day {

namespace chr = std::chrono;

namespace {

constexpr auto kKeepAlive = chr::seconds(25);
// How often an idle stream checks that its client is still there.
constexpr auto kPollSlice = chr::milliseconds(500);

std::string _json_text(const std::string &s) {
  return frame::ordered_json(s).dump(-1, ' ', true, frame::ordered_json::error_handler_t::replace);
}

int _port_of(const sockaddr_storage &a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in &>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6 &>(a).sin6_port);
  return -1;
}

// The connection's socket, found by its two ports. The HTTP library only notices a vanished client when a
// write fails, which on an idle stream would take a keep-alive period; peeking at the socket notices at once.
int _find_socket(int local_port, int remote_port) {
  for (int fd = 3; fd < 4096; ++fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &ll) != 0) continue;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &pl) != 0) continue;
    if (_port_of(local) == local_port && _port_of(peer) == remote_port) return fd;
  }
  return -1;
}

bool _peer_gone(int fd) {
  if (fd < 0) return false;
  char c;
  const ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 0) return true;
  return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

struct stream_state {
  std::shared_ptr<event_queue> queue;
  std::vector<reminder_event> replay;
  std::string since;
  int fd = -1;
  bool started = false;
  chr::steady_clock::time_point last_sent;
};

bool _send(httplib::DataSink &sink, const std::string &text) { return sink.write(text.data(), text.size()); }

}  // namespace

std::string _event_frame(const reminder_event &e) {
  std::string out = "data: {\"kind\": " + _json_text(e.kind);
  if (e.kind == "fire" || e.kind == "missed" || e.kind == "expire") out += ", \"rid\": " + _json_text(e.rid);
  if (e.kind == "fire" || e.kind == "missed") out += ", \"text\": " + _json_text(e.text);
  if (e.kind == "fire") out += ", \"at\": " + _json_text(e.at);
  if (e.kind == "missed") out += ", \"scheduled_at\": " + _json_text(e.scheduled_at);
  return out + "}\n\n";
}

void reminder_events_route(const httplib::Request &req, httplib::Response &res) {
  frame::query_reader q(req);
  auto since = q.opt_str("since").value_or("");
  q.done();
  auto st = std::make_shared<stream_state>();
  // Registered before the buffer is copied, so an event broadcast in between is never lost.
  st->queue = open_event_stream();
  st->replay = recent_events();
  st->since = std::move(since);
  st->fd = _find_socket(req.local_port, req.remote_port);
  frame::stream_headers(res);
  res.set_chunked_content_provider(
      "text/event-stream; charset=utf-8",
      [st](std::size_t, httplib::DataSink &sink) {
        if (!st->started) {
          st->started = true;
          std::string first = _event_frame({"open", "", "", "", ""});
          for (const auto &e : st->replay) {
            const auto t = event_time(e);
            if (!st->since.empty() && !t.empty() && t <= st->since) continue;
            first += _event_frame(e);
          }
          st->replay.clear();
          st->last_sent = chr::steady_clock::now();
          return _send(sink, first);
        }
        if (auto e = st->queue->pop(kPollSlice)) {
          std::string text = _event_frame(*e);
          // Whatever else is already waiting goes out in the same write.
          while (auto more = st->queue->pop(chr::milliseconds(0))) text += _event_frame(*more);
          st->last_sent = chr::steady_clock::now();
          return _send(sink, text);
        }
        if (chr::steady_clock::now() - st->last_sent >= kKeepAlive) {
          st->last_sent = chr::steady_clock::now();
          return _send(sink, ": keepalive\n\n");
        }
        return sink.is_writable() && !_peer_gone(st->fd);
      },
      [st](bool) { close_event_stream(st->queue); });
}

}  // namespace ossel::day
