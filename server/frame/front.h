// The server's front door. One event thread reads every connection's request head, however slowly
// it arrives, without a thread of its own; only a complete head reaches a thread that runs the
// route, and a connection waiting for its next request goes back to the event thread. A client
// without the token can therefore hold nothing but a socket, and only for a bounded time.
#pragma once
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "server/frame/boundary.h"
#include "server/frame/http.h"

namespace ossel::frame {

// Runs each job on a thread of its own (reused when idle), up to `cap` threads, of which `start`
// run from the beginning.
class connection_threads : public httplib::TaskQueue {
 public:
  connection_threads(std::size_t cap, std::size_t start) : _cap(cap) {
    std::lock_guard<std::mutex> hold(_lock);
    for (std::size_t i = 0; i < start && i < cap; ++i) _threads.emplace_back([this] { _run(); });
  }
  ~connection_threads() override { shutdown(); }
  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

 private:
  void _run();
  std::size_t _cap;
  std::mutex _lock;
  std::condition_variable _wake;
  std::deque<std::function<void()>> _jobs;
  std::list<std::thread> _threads;
  std::size_t _idle = 0;
  bool _stopping = false;
};


struct front_limits {
  // The whole request head (request line and headers) must arrive within this time: of the
  // connection's opening, or of the first byte of a later request on a kept-alive connection.
  std::chrono::milliseconds head_deadline{10000};
  // Connections still sending their head; a new one past this closes the oldest of them.
  std::size_t max_pending_heads = 1024;
  // A longer head is answered 431 and closed.
  std::size_t max_head_bytes = 64 * 1024;
  // Body bytes read on the wire: the request limit plus room for the framing of a chunked body.
  std::size_t max_body_bytes = max_request_body + 1024 * 1024;
  // Listen queue: a burst of connections waits there instead of being refused.
  int listen_backlog = 4096;
  // Threads that run requests (held event streams keep theirs).
  std::size_t max_threads = max_connection_threads;
  std::size_t started_threads = started_connection_threads;
  // Requests one kept-alive connection may carry (the HTTP library's default is 5): the
  // interface's own connections are reused instead of opened again every few requests.
  std::size_t keep_alive_requests = 1000;
  // After a reply, how long a connection's thread waits for the client's next request before
  // handing the connection back to the event thread.
  std::chrono::milliseconds linger{5};
};

class front_server : public httplib::Server {
 public:
  explicit front_server(front_limits limits = {});
  ~front_server() override;

  // Widens the listen queue of the bound socket (the HTTP library listens with a queue of 5).
  bool widen_backlog();

 private:
  struct conn;
  class heads;
  friend class heads;
  bool process_and_close_socket(socket_t sock) override;
  void _serve(std::shared_ptr<conn> c);
  // The end of the next request's head when it is (or within the linger becomes) whole; else 0.
  std::size_t _next_head_soon(conn &c) const;
  void _stop_front();

  front_limits _limits;
  std::unique_ptr<heads> _heads;
  std::unique_ptr<connection_threads> _threads;
};

// True on the thread serving a request whose body ran past the limit and was cut.
bool body_cut_at_limit();

// Puts the routes on the server behind its access rules (Host, Origin, token, body limits, checked
// before any body is read; `port` is the bound port, read at each request) and the replies no route
// gives: 404 for unknown paths, 413 for a body cut at the limit, the plain 500.
void serve_routes(httplib::Server &svr, const router &routes, const int &port);

}  // namespace ossel::frame
