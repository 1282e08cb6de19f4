#include "server/frame/front.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/frame/wire_stream.h"

namespace ossel::frame {

namespace {

using clock_type = std::chrono::steady_clock;

thread_local const wire_stream *t_serving = nullptr;

// Where the head ends: just past the first empty line (the library reads lines up to '\n' and
// ends the head at a line that is exactly "\r\n"); 0 while it is incomplete.
std::size_t _head_end(std::string_view in, std::size_t from) {
  const std::size_t at = in.find("\n\r\n", from);
  return at == std::string_view::npos ? 0 : at + 3;
}

void _close(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// Runs each accepted connection's hand-over at once: it only registers the socket.
class front_queue : public httplib::TaskQueue {
 public:
  explicit front_queue(std::function<void()> on_shutdown) : _on_shutdown(std::move(on_shutdown)) {}
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override { _on_shutdown(); }

 private:
  std::function<void()> _on_shutdown;
};

}  // namespace

bool body_cut_at_limit() { return t_serving && t_serving->body_cut(); }

struct front_server::conn {
  int fd;
  std::string in;                 // read, not yet handed to a request
  std::size_t head_size = 0;
  std::size_t requests_left = 0;  // the library's keep-alive count
  bool kept_alive = false;        // waiting for a later request, not the first
};

// The event thread: every connection still sending its head, with its deadline.
class front_server::heads {
 public:
  explicit heads(front_server &owner) : _owner(owner) {
    _ep = ::epoll_create1(EPOLL_CLOEXEC);
    _wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = _wake;
    ::epoll_ctl(_ep, EPOLL_CTL_ADD, _wake, &ev);
    _thread = std::thread([this] { _run(); });
  }
  ~heads() {
    stop();
    ::close(_wake);
    ::close(_ep);
  }

  // Any thread: a new connection, or one back for its next request.
  void adopt(std::shared_ptr<conn> c) {
    {
      std::lock_guard<std::mutex> hold(_lock);
      if (!_stopping) {
        _inbox.push_back(std::move(c));
        c = nullptr;
      }
    }
    if (c) return _close(c->fd);
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(_wake, &one, sizeof one);
  }

  void stop() {
    {
      std::lock_guard<std::mutex> hold(_lock);
      if (_stopping) return;
      _stopping = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(_wake, &one, sizeof one);
    if (_thread.joinable()) _thread.join();
  }

 private:
  struct entry {
    std::shared_ptr<conn> c;
    clock_type::time_point deadline;
  };

  void _run() {
    std::vector<epoll_event> events(256);
    for (;;) {
      int timeout = -1;
      if (!_by_deadline.empty()) {
        const auto left = _by_deadline.begin()->first - clock_type::now();
        timeout = static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1));
      }
      const int n = ::epoll_wait(_ep, events.data(), static_cast<int>(events.size()), timeout);
      for (int i = 0; i < n; ++i) {
        if (events[i].data.fd != _wake) {
          _on_readable(events[i].data.fd);
          continue;
        }
        std::uint64_t count;
        [[maybe_unused]] auto r = ::read(_wake, &count, sizeof count);
        std::vector<std::shared_ptr<conn>> arrived;
        bool stopping;
        {
          std::lock_guard<std::mutex> hold(_lock);
          arrived.swap(_inbox);
          stopping = _stopping;
        }
        if (stopping) {
          for (auto &c : arrived) _close(c->fd);
          for (auto &[fd, e] : _pending) _close(fd);
          _pending.clear();
          _by_deadline.clear();
          return;
        }
        for (auto &c : arrived) _admit(std::move(c));
      }
      const auto now = clock_type::now();
      while (!_by_deadline.empty() && _by_deadline.begin()->first <= now) _drop(_by_deadline.begin()->second);
    }
  }

  void _admit(std::shared_ptr<conn> c) {
    if (const std::size_t end = _head_end(c->in, 0)) return _dispatch(std::move(c), end);
    // Past the cap the oldest waiting head gives way: it had the most time to finish.
    while (_pending.size() >= _owner._limits.max_pending_heads && !_by_deadline.empty())
      _drop(_by_deadline.begin()->second);
    const auto now = clock_type::now();
    const auto wait = c->kept_alive && c->in.empty()
                          ? std::chrono::milliseconds(_owner.keep_alive_timeout_sec_ * 1000)
                          : _owner._limits.head_deadline;
    const int fd = c->fd;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = fd;
    if (::epoll_ctl(_ep, EPOLL_CTL_ADD, fd, &ev) != 0) return _close(fd);
    _by_deadline.emplace(now + wait, fd);
    _pending.emplace(fd, entry{std::move(c), now + wait});
  }

  void _on_readable(int fd) {
    auto it = _pending.find(fd);
    if (it == _pending.end()) return;
    conn &c = *it->second.c;
    const std::size_t before = c.in.size();
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) return _drop(fd);  // closed or failed before a request was complete
      const std::size_t from = c.in.size() < 2 ? 0 : c.in.size() - 2;
      c.in.append(buf, static_cast<std::size_t>(n));
      if (const std::size_t end = _head_end(c.in, from)) {
        auto taken = std::move(it->second.c);
        _forget(fd);
        return _dispatch(std::move(taken), end);
      }
      if (c.in.size() > _owner._limits.max_head_bytes) {
        static constexpr std::string_view too_long =
            "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(fd, too_long.data(), too_long.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        return _drop(fd);
      }
      if (static_cast<std::size_t>(n) < sizeof buf) break;
    }
    // A kept-alive connection's next request started: from now its head has the head deadline.
    if (before == 0 && c.kept_alive && !c.in.empty()) {
      _by_deadline.erase({it->second.deadline, fd});
      it->second.deadline = clock_type::now() + _owner._limits.head_deadline;
      _by_deadline.emplace(it->second.deadline, fd);
    }
  }

  void _dispatch(std::shared_ptr<conn> c, std::size_t head_size) {
    c->head_size = head_size;
    _owner._threads->enqueue([owner = &_owner, c = std::move(c)] { owner->_serve(c); });
  }

  // Out of the event set and the tables; the socket stays open.
  void _forget(int fd) {
    auto it = _pending.find(fd);
    if (it == _pending.end()) return;
    ::epoll_ctl(_ep, EPOLL_CTL_DEL, fd, nullptr);
    _by_deadline.erase({it->second.deadline, fd});
    _pending.erase(it);
  }

  void _drop(int fd) {
    _forget(fd);
    _close(fd);
  }

  front_server &_owner;
  int _ep = -1;
  int _wake = -1;
  std::mutex _lock;
  std::vector<std::shared_ptr<conn>> _inbox;
  bool _stopping = false;
  // Event thread only.
  std::unordered_map<int, entry> _pending;
  std::set<std::pair<clock_type::time_point, int>> _by_deadline;
  std::thread _thread;
};

front_server::front_server(front_limits limits) : _limits(limits) {
  // Small replies must not wait for the client's delayed acknowledgement.
  set_tcp_nodelay(true);
  set_keep_alive_max_count(_limits.keep_alive_requests);
  new_task_queue = [this]() -> httplib::TaskQueue * {
    _threads = std::make_unique<connection_threads>(_limits.max_threads, _limits.started_threads);
    _heads = std::make_unique<heads>(*this);
    return new front_queue([this] { _stop_front(); });
  };
}

front_server::~front_server() { _stop_front(); }

bool front_server::widen_backlog() {
  const socket_t s = svr_sock_;
  // Listening again on a listening socket only changes the length of its queue.
  return s != INVALID_SOCKET && ::listen(s, _limits.listen_backlog) == 0;
}

bool front_server::process_and_close_socket(socket_t sock) {
  const int on = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  auto c = std::make_shared<conn>();
  c->fd = sock;
  c->requests_left = keep_alive_max_count_;
  _heads->adopt(std::move(c));
  return true;
}

void front_server::_serve(std::shared_ptr<conn> c) {
  const auto ms = [](time_t s, time_t us) { return static_cast<int>(s * 1000 + us / 1000); };
  for (;;) {
    wire_stream strm(c->fd, std::move(c->in), c->head_size, _limits.max_body_bytes,
                     ms(read_timeout_sec_, read_timeout_usec_), ms(write_timeout_sec_, write_timeout_usec_));
    // The library's own keep-alive rule: the last allowed request is answered with "close".
    const bool last = c->requests_left <= 1 || !is_running();
    bool closed = false;
    t_serving = &strm;
    bool ok = process_request(strm, last, closed, nullptr);
    t_serving = nullptr;
    ok = strm.flush() && ok;
    if (!ok || closed || last || !is_running()) return _close(c->fd);
    c->in = strm.take_unread();
    c->head_size = 0;
    --c->requests_left;
    c->kept_alive = true;
    if (const std::size_t end = _next_head_soon(*c)) {
      c->head_size = end;
      continue;
    }
    return _heads->adopt(std::move(c));
  }
}

std::size_t front_server::_next_head_soon(conn &c) const {
  // A client that sent this connection's requests (with the token, or it would have been
  // refused) often sends the next one at once: waiting a moment for it here spares two
  // hand-overs between threads on each of them. Anything less than a whole head in that moment
  // goes back to the event thread and its deadlines.
  if (std::size_t end = _head_end(c.in, 0)) return end;
  if (_limits.linger.count() <= 0) return 0;
  pollfd p{c.fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(_limits.linger.count())) != 1 || !(p.revents & POLLIN)) return 0;
  char buf[4096];
  while (c.in.size() < _limits.max_head_bytes) {
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;  // nothing more for now, or closed: the event thread sees which
    c.in.append(buf, static_cast<std::size_t>(n));
    if (std::size_t end = _head_end(c.in, 0)) return end;
  }
  return 0;
}

void front_server::_stop_front() {
  // Heads first, so no new request starts; then the threads finish what they run.
  if (_heads) _heads->stop();
  if (_threads) _threads->shutdown();
}

// ---- connection threads -----------------------------------------------------------------

void connection_threads::enqueue(std::function<void()> fn) {
  std::lock_guard<std::mutex> hold(_lock);
  if (_stopping) return;
  _jobs.push_back(std::move(fn));
  if (_jobs.size() > _idle && _threads.size() < _cap) {
    _threads.emplace_back([this] { _run(); });
  } else {
    _wake.notify_one();
  }
}

void connection_threads::_run() {
  std::unique_lock<std::mutex> hold(_lock);
  for (;;) {
    ++_idle;
    _wake.wait(hold, [this] { return _stopping || !_jobs.empty(); });
    --_idle;
    if (_jobs.empty()) return;  // stopping with nothing left
    auto job = std::move(_jobs.front());
    _jobs.pop_front();
    hold.unlock();
    job();
    hold.lock();
  }
}

void connection_threads::shutdown() {
  std::list<std::thread> threads;
  {
    std::lock_guard<std::mutex> hold(_lock);
    if (_stopping && _threads.empty()) return;
    _stopping = true;
    threads.swap(_threads);
  }
  _wake.notify_all();
  for (auto &t : threads)
    if (t.joinable()) t.join();
}

}  // namespace ossel::frame
