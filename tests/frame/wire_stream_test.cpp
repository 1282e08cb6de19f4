// What a connection's stream sends and reads, seen on a socket pair. A packet socket pair shows
// every send as a message of its own, so the number of sends is what the peer counts.
#include "server/frame/wire_stream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using ossel::frame::wire_stream;

namespace {

struct pair_of_sockets {
  int ours = -1, peer = -1;
  explicit pair_of_sockets(int type) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, type, 0, fds), 0);
    ours = fds[0];
    peer = fds[1];
  }
  ~pair_of_sockets() {
    ::close(ours);
    ::close(peer);
  }
  // Every message waiting at the peer, one string each.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    std::string buf(1 << 20, '\0');
    for (;;) {
      const ssize_t n = ::recv(peer, buf.data(), buf.size(), MSG_DONTWAIT);
      if (n <= 0) return out;
      out.emplace_back(buf.data(), static_cast<std::size_t>(n));
    }
  }
};

const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";

}  // namespace

TEST(WireStream, AReplyLeavesInOneSendAndStreamedPiecesLeaveAtOnce) {
  const std::string big(200 * 1000, 'x');
  struct Case {
    const char *name;
    std::vector<std::string> writes;  // "?" asks is_writable() between writes
    std::vector<std::string> sent;    // what the peer has before the final flush
    std::vector<std::string> flushed; // and what the flush adds
  } cases[] = {
      {"head and small body", {kHead, "hello"}, {kHead + "hello"}, {}},
      {"head and large body", {kHead, big}, {kHead + big}, {}},
      {"head alone waits for the end", {kHead}, {}, {kHead}},
      {"later pieces do not wait for more", {kHead, "5\r\nhello\r\n", "0\r\n\r\n"},
       {kHead + "5\r\nhello\r\n", "0\r\n\r\n"}, {}},
      {"streamed: the head leaves before the first piece is made", {kHead, "?", "5\r\nhello\r\n", "?", "0\r\n\r\n"},
       {kHead, "5\r\nhello\r\n", "0\r\n\r\n"}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    pair_of_sockets s(SOCK_SEQPACKET);
    int sndbuf = 4 << 20;
    ::setsockopt(s.ours, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    wire_stream strm(s.ours, "", 0, 0, 1000, 1000);
    for (const auto &w : c.writes) {
      if (w == "?") {
        EXPECT_TRUE(strm.is_writable());
        continue;
      }
      EXPECT_EQ(strm.write(w.data(), w.size()), static_cast<ssize_t>(w.size()));
    }
    EXPECT_EQ(s.messages(), c.sent);
    EXPECT_TRUE(strm.flush());
    EXPECT_EQ(s.messages(), c.flushed);
  }
}

TEST(WireStream, WhatIsHeldLeavesBeforeTheStreamWaitsToRead) {
  // A client that asked for "100 Continue" sends its body only once it has it.
  pair_of_sockets s(SOCK_SEQPACKET);
  wire_stream strm(s.ours, "", 0, 100, 1000, 1000);
  const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
  strm.write(cont.data(), cont.size());
  ASSERT_EQ(::send(s.peer, "body", 4, 0), 4);
  char buf[16];
  EXPECT_EQ(strm.read(buf, sizeof buf), 4);
  EXPECT_EQ(s.messages(), std::vector<std::string>{cont});
}

TEST(WireStream, ReadsTakenBytesFirstAndStopsAtTheBodyLimit) {
  const std::string head = "POST /x HTTP/1.1\r\n\r\n";
  struct Case {
    const char *name;
    std::string taken;  // read before the stream was made
    std::string later;  // arriving on the socket
    std::size_t limit;
    std::string read;   // everything the stream hands out
    bool cut;
  } cases[] = {
      {"all taken, within the limit", head + "abc", "", 10, head + "abc", false},
      {"taken and later, within the limit", head + "ab", "cdef", 10, head + "abcdef", false},
      {"the head does not count", head, "0123456789", 10, head + "0123456789", false},
      {"later bytes past the limit", head + "ab", "cdefghijklmnop", 10, head + "abcdefghij", true},
      {"taken bytes past the limit", head + "abcdefghijkl", "", 10, head + "abcdefghij", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    pair_of_sockets s(SOCK_STREAM);
    if (!c.later.empty()) {
      ASSERT_EQ(::send(s.peer, c.later.data(), c.later.size(), 0), static_cast<ssize_t>(c.later.size()));
    }
    ::shutdown(s.peer, SHUT_WR);
    wire_stream strm(s.ours, c.taken, head.size(), c.limit, 1000, 1000);
    std::string got;
    char buf[3];
    // Small reads, as the library reads a head.
    for (;;) {
      const ssize_t n = strm.read(buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, c.read);
    EXPECT_EQ(strm.body_cut(), c.cut);
  }
}

TEST(WireStream, UnusedBytesStayForTheNextRequest) {
  pair_of_sockets s(SOCK_STREAM);
  const std::string first = "GET /a HTTP/1.1\r\n\r\n", second = "GET /b HTTP/1.1\r\n\r\n";
  wire_stream strm(s.ours, first + second, first.size(), 0, 1000, 1000);
  std::string got(first.size(), '\0');
  ASSERT_EQ(strm.read(got.data(), got.size()), static_cast<ssize_t>(first.size()));
  EXPECT_EQ(got, first);
  EXPECT_EQ(strm.take_unread(), second);
}

TEST(WireStream, ABodyReadAsTheLibraryReadsItLeavesTheNextRequestWhole) {
  // The library asks for a body 4 KiB at a time; the stream may read far more from the socket
  // at once, but hands out only what it is asked for and keeps the rest for the next request.
  const std::string head = "POST /x HTTP/1.1\r\n\r\n", next = "GET /b HTTP/1.1\r\n\r\n";
  std::string body(700 * 1024 + 13, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  for (const std::size_t limit : {body.size(), body.size() + 100, std::size_t{100} << 20}) {
    SCOPED_TRACE(limit);
    pair_of_sockets s(SOCK_STREAM);
    std::thread writer([&] {
      const std::string all = body + next;
      for (std::size_t at = 0; at < all.size();) {
        const ssize_t n = ::send(s.peer, all.data() + at, all.size() - at, 0);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
    });
    wire_stream strm(s.ours, head, head.size(), limit, 5000, 1000);
    std::string got(head.size(), '\0');
    ASSERT_EQ(strm.read(got.data(), got.size()), static_cast<ssize_t>(head.size()));
    std::string read_body;
    char buf[4096];
    while (read_body.size() < body.size()) {
      const ssize_t n = strm.read(buf, std::min(sizeof buf, body.size() - read_body.size()));
      ASSERT_GT(n, 0);
      read_body.append(buf, static_cast<std::size_t>(n));
    }
    writer.join();
    EXPECT_TRUE(read_body == body);
    EXPECT_FALSE(strm.body_cut());
    // Whatever of the next request was read already is handed back; the rest is on the socket.
    std::string rest = strm.take_unread();
    char more[64];
    while (rest.size() < next.size()) {
      const ssize_t n = ::recv(s.ours, more, sizeof more, MSG_DONTWAIT);
      if (n <= 0) break;
      rest.append(more, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(rest, next);
  }
}

TEST(WireStream, APeerThatHungUpIsNotWritable) {
  pair_of_sockets s(SOCK_STREAM);
  wire_stream strm(s.ours, "", 0, 0, 1000, 1000);
  EXPECT_TRUE(strm.is_writable());
  ::shutdown(s.peer, SHUT_WR);
  EXPECT_FALSE(strm.is_writable());
}
