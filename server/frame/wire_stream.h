// One connection as the HTTP library reads and writes it once its request head is in hand: the
// bytes already read come first, then the socket. Replies leave in as few sends as possible.
#pragma once
#include <httplib.h>

#include <cstddef>
#include <string>

namespace ossel::frame {

class wire_stream : public httplib::Stream {
 public:
  // `taken`: bytes already read from the socket (the head, maybe more); `head_size` of them are the
  // request head. Body bytes past `body_limit` are refused: reads fail and body_cut() turns true.
  wire_stream(int fd, std::string taken, std::size_t head_size, std::size_t body_limit, int read_timeout_ms,
              int write_timeout_ms);
  ~wire_stream() override = default;

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char *ptr, size_t size) override;
  ssize_t write(const char *ptr, size_t size) override;
  void get_remote_ip_and_port(std::string &ip, int &port) const override;
  void get_local_ip_and_port(std::string &ip, int &port) const override;
  socket_t socket() const override { return _fd; }

  // Sends whatever is still held; false when the connection failed.
  bool flush() const;
  // Bytes read from the socket that no request used yet (the start of a pipelined request).
  std::string take_unread();
  bool body_cut() const { return _cut; }

 private:
  int _fd;
  std::string _in;
  std::size_t _pos = 0;
  std::size_t _body_left;      // body bytes still allowed
  std::size_t _head_left;      // head bytes not yet handed out (they do not count as body)
  int _read_timeout_ms;
  int _write_timeout_ms;
  bool _cut = false;
  std::size_t _bulk;  // the next refill's size while a body is read
  // The first small write of a reply (its head) waits here for the next one so both leave in
  // one send; every later write leaves at once (pieces of a streamed reply must not wait).
  mutable std::string _held;
  mutable bool _may_hold = true;
  mutable bool _failed = false;
  bool _send(const char *ptr, std::size_t size) const;
  void _count(std::size_t n);
};

}  // namespace ossel::frame
