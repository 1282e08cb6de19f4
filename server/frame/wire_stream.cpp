#include "server/frame/wire_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ossel::frame {

namespace {

// Writes at most this large wait for the next one; a reply's head is far smaller.
constexpr std::size_t kHoldLimit = 16 * 1024;
// A body's refills start at the first size and double up to the last: a small body is not given
// (and cleared) a large buffer, a large one soon takes few calls.
constexpr std::size_t kFirstBulkRead = 16 * 1024;
constexpr std::size_t kBulkRead = 256 * 1024;

bool _poll(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  int n;
  do n = ::poll(&p, 1, timeout_ms);
  while (n < 0 && errno == EINTR);
  return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

void _address(const sockaddr_storage &a, std::string &ip, int &port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    const auto &v4 = reinterpret_cast<const sockaddr_in &>(a);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(a);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

}  // namespace

wire_stream::wire_stream(int fd, std::string taken, std::size_t head_size, std::size_t body_limit,
                         int read_timeout_ms, int write_timeout_ms)
    : _fd(fd),
      _in(std::move(taken)),
      _body_left(body_limit),
      _head_left(head_size),
      _read_timeout_ms(read_timeout_ms),
      _write_timeout_ms(write_timeout_ms),
      _bulk(kFirstBulkRead) {}

bool wire_stream::is_readable() const {
  if (_pos < _in.size()) return true;
  flush();
  return _poll(_fd, POLLIN, _read_timeout_ms);
}

bool wire_stream::is_writable() const {
  // The library asks before each piece of a streamed reply: what is held leaves now.
  if (!flush()) return false;
  if (!_poll(_fd, POLLOUT, _write_timeout_ms)) return false;
  // A peer that closed its side reads as readable with nothing to read.
  if (!_poll(_fd, POLLIN, 0)) return true;
  char c;
  const ssize_t n = ::recv(_fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

void wire_stream::_count(std::size_t n) {
  const std::size_t head = std::min(n, _head_left);
  _head_left -= head;
  _body_left -= std::min(n - head, _body_left);
}

ssize_t wire_stream::read(char *ptr, size_t size) {
  if (size == 0) return 0;
  // Past the body's allowance nothing more is read: the request fails here instead of growing.
  if (_head_left == 0 && _body_left == 0) {
    // A body that ends exactly at the limit is whole: only a byte beyond it is a cut.
    char c;
    ssize_t more = _pos < _in.size() ? 1 : 0;
    if (!more) {
      if (!flush()) return -1;
      do more = ::recv(_fd, &c, 1, MSG_PEEK);
      while (more < 0 && errno == EINTR);
    }
    if (more <= 0) return more;
    _cut = true;
    return -1;
  }
  size = std::min(size, _head_left + _body_left);
  if (_pos < _in.size()) {
    const std::size_t n = std::min(size, _in.size() - _pos);
    std::memcpy(ptr, _in.data() + _pos, n);
    _pos += n;
    if (_pos == _in.size()) {
      _in.clear();
      _pos = 0;
    }
    _count(n);
    return static_cast<ssize_t>(n);
  }
  // Anything held (a "100 Continue") must reach the client before it will send more; the
  // reply that follows is a new one whose head may wait again.
  if (!flush()) return -1;
  _may_hold = true;
  ssize_t n;
  // Reads are served from a refill of our own: the line-by-line reads of a head from a small one,
  // a body (which the HTTP library asks for 4 KiB at a time) from a large one, so a note of
  // megabytes takes a few dozen system calls instead of one per 4 KiB. Bytes past this request
  // stay for the next one (take_unread).
  std::size_t refill = 4096;
  if (size >= 4096) {
    refill = std::clamp(_head_left + _body_left, std::size_t{4096}, _bulk);
    _bulk = std::min(_bulk * 2, kBulkRead);
  }
  _in.resize(refill);
  do n = ::recv(_fd, _in.data(), _in.size(), 0);
  while (n < 0 && errno == EINTR);
  if (n <= 0) {
    _in.clear();
    return n;
  }
  _in.resize(static_cast<std::size_t>(n));
  return read(ptr, size);
}

ssize_t wire_stream::write(const char *ptr, size_t size) {
  if (_failed) return -1;
  if (_may_hold && _held.empty() && size <= kHoldLimit) {
    _held.assign(ptr, size);
    return static_cast<ssize_t>(size);
  }
  return _send(ptr, size) ? static_cast<ssize_t>(size) : -1;
}

bool wire_stream::flush() const { return _send(nullptr, 0); }

bool wire_stream::_send(const char *ptr, std::size_t size) const {
  if (_failed) return false;
  if (!_held.empty() || size > 0) _may_hold = false;
  iovec parts[2] = {{_held.data(), _held.size()}, {const_cast<char *>(ptr), size}};
  iovec *at = parts;
  int count = 2;
  while (count > 0) {
    if (at->iov_len == 0) {
      ++at;
      --count;
      continue;
    }
    msghdr m{};
    m.msg_iov = at;
    m.msg_iovlen = static_cast<std::size_t>(count);
    const ssize_t n = ::sendmsg(_fd, &m, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      _failed = true;
      break;
    }
    auto left = static_cast<std::size_t>(n);
    while (count > 0 && left >= at->iov_len) {
      left -= at->iov_len;
      ++at;
      --count;
    }
    if (count > 0) {
      at->iov_base = static_cast<char *>(at->iov_base) + left;
      at->iov_len -= left;
    }
  }
  _held.clear();
  return !_failed;
}

std::string wire_stream::take_unread() {
  std::string rest = _in.substr(_pos);
  _in.clear();
  _pos = 0;
  return rest;
}

void wire_stream::get_remote_ip_and_port(std::string &ip, int &port) const {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getpeername(_fd, reinterpret_cast<sockaddr *>(&a), &len) == 0) _address(a, ip, port);
}

void wire_stream::get_local_ip_and_port(std::string &ip, int &port) const {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getsockname(_fd, reinterpret_cast<sockaddr *>(&a), &len) == 0) _address(a, ip, port);
}

}  // namespace ossel::frame
