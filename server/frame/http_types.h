// The request and reply every route works with. Only the frame's HTTP files know the HTTP library;
// routes see these, so a route is the same whatever serves it. Bodies are moved in and out, never
// copied: a 5 MB note passes through once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ossel::frame {

// Header names compare without regard to case.
struct header_name_less {
  bool operator()(std::string_view a, std::string_view b) const;
};
using header_map = std::multimap<std::string, std::string, header_name_less>;
using param_map = std::multimap<std::string, std::string>;

// One asked byte range: first and last offsets, -1 where the request left one open ("bytes=-N"
// is {-1, N}, "bytes=N-" is {N, -1}).
using byte_range = std::pair<std::int64_t, std::int64_t>;

struct request {
  std::string method;
  std::string path;
  // The route pattern's groups: [0] is the whole path, [1] the first group, and so on.
  std::vector<std::string> captures;
  param_map query;
  header_map headers;
  std::string body;
  // The byte ranges of a Range header, in the order asked.
  std::vector<byte_range> ranges;

  bool has_header(std::string_view name) const;
  // The first value of the header, or "" when it is absent.
  std::string get_header_value(std::string_view name) const;
  bool has_param(std::string_view key) const;
  // The first value of the query field, or "" when it is absent.
  std::string get_param_value(std::string_view key) const;
};

// Where a streamed reply writes. write() is false once the client is gone.
class reply_sink {
 public:
  virtual ~reply_sink() = default;
  virtual bool write(const char *data, std::size_t size) = 0;
  // False once the client is gone, without writing anything.
  virtual bool is_writable() const = 0;
  // Ends the reply.
  virtual void done() = 0;
};

// A reply written piece by piece in chunks: called again and again until it returns false or calls
// done(); `on_end` runs once afterwards, told whether the reply ended well.
using chunk_writer = std::function<bool(reply_sink &)>;
using stream_end = std::function<void(bool ended_well)>;
// A reply of a known size written piece by piece: asked for `length` bytes from `offset`.
using piece_writer = std::function<bool(std::size_t offset, std::size_t length, reply_sink &)>;

struct response {
  // Left at -1, the reply is 200 (206 when cut to ranges).
  int status = -1;
  std::string body;
  // Empty: no Content-Type header.
  std::string content_type;
  // Headers in the order set; a name may repeat.
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the reply is cut to these ranges instead of the ones the request asked for.
  std::optional<std::vector<byte_range>> ranges;

  void set_header(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
  // Sets the whole body and its type; the body is moved, not copied.
  void set_content(std::string text, std::string type) {
    body = std::move(text);
    content_type = std::move(type);
  }
  // A chunked reply of this type (newline-delimited JSON, server-sent events).
  void stream(std::string type, chunk_writer writer, stream_end on_end = {}) {
    content_type = std::move(type);
    _chunks = std::move(writer);
    _on_end = std::move(on_end);
  }
  // A reply of `size` bytes read as the client takes them.
  void provide(std::size_t size, std::string type, piece_writer writer) {
    content_type = std::move(type);
    _size = size;
    _pieces = std::move(writer);
  }

  const chunk_writer &chunks() const { return _chunks; }
  const stream_end &on_end() const { return _on_end; }
  const piece_writer &pieces() const { return _pieces; }
  std::size_t provided_size() const { return _size; }

 private:
  chunk_writer _chunks;
  stream_end _on_end;
  piece_writer _pieces;
  std::size_t _size = 0;
};

using handler = std::function<void(const request &, response &)>;

}  // namespace ossel::frame
