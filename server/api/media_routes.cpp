#include "server/api/media_routes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "server/api/media_base64.h"
#include "server/frame/text.h"
#include "server/vault/media.h"
#include "server/vault/paths.h"

extern char **environ;

namespace ossel::api {

namespace {

using frame::http_error;
using frame::ordered_json;
namespace fs = std::filesystem;

// Largest file /file/read-base64 reads (50 MiB): a stray drop must not exhaust memory.
constexpr std::uint64_t kReadLimit = 52'428'800;
// Bytes read from disk per piece of a streamed reply.
constexpr std::size_t kChunk = 64 * 1024;

// Closes the descriptor when the last piece of a streamed reply is gone.
struct open_file {
  int fd;
  explicit open_file(int f) : fd(f) {}
  ~open_file() { ::close(fd); }
  open_file(const open_file &) = delete;
  open_file &operator=(const open_file &) = delete;
};

std::string _name_of(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// JSON string literal of a text (escaped by the serializer, invalid UTF-8 replaced).
std::string _json_string(const std::string &text) { return frame::dump_line(ordered_json(text)); }

// The list reply is written directly: a folder of thousands of files would otherwise build a
// JSON node per field only to print it again.
void media_list_route(const frame::request &req, frame::response &res) {
  frame::query_reader q(req);
  const std::string kind = q.opt_str("kind").value_or("all");
  q.done();
  const auto items = vault::list_attachments(kind);
  std::string body = R"({"items":[)";
  body.reserve(items.size() * 128 + 64);
  char number[64];
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto &it = items[i];
    if (i) body += ',';
    body += R"({"rel_path":)" + _json_string(it.rel_path);
    body += R"(,"basename":)" + _json_string(it.basename);
    body += R"(,"kind":")" + it.kind + '"';
    const auto end = std::to_chars(number, number + sizeof number, it.mtime).ptr;  // shortest round-trip form
    body += R"(,"mtime":)";
    body.append(number, end);
    if (std::string_view(number, static_cast<std::size_t>(end - number)).find_first_of(".e") == std::string_view::npos)
      body += ".0";
    body += R"(,"size":)" + std::to_string(it.size) + '}';
  }
  body += R"(],"folder":)" + _json_string(vault::attachments_folder_name()) + '}';
  res.status = 200;
  res.set_content(std::move(body), frame::json_type);
}

void media_counts_route(const frame::request &, frame::response &res) {
  const auto c = vault::count_attachments_by_kind();
  frame::reply_json(res, ordered_json{{"all", c.all}, {"images", c.images}, {"videos", c.videos}, {"audio", c.audio}});
}

// The HTTP layer cuts the reply to the asked ranges after the handler returns, but it neither drops
// a range that starts past the end nor clamps one that ends past it (it would send a wrong length).
// So the ranges are normalised here and the reply is cut to those.
bool _normalise_ranges(const frame::request &req, std::uint64_t size, frame::response &res) {
  const auto last = static_cast<std::int64_t>(size) - 1;
  std::vector<frame::byte_range> kept;
  for (auto r : req.ranges) {
    if (r.first < 0) {
      if (r.second <= 0) continue;  // "bytes=-0" asks for nothing
    } else {
      if (r.first > last) continue;
      if (r.second < 0 || r.second > last) r.second = last;
    }
    kept.push_back(r);
  }
  const bool satisfiable = req.ranges.empty() || !kept.empty();
  res.ranges = std::move(kept);
  return satisfiable;
}

void media_file_route(const frame::request &req, frame::response &res) {
  const std::string path = frame::query_str(req, "path");
  const auto abs = vault::attachment_abs(path);
  if (!abs) throw http_error(404, "not found: " + path);
  const int fd = ::open(abs->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw http_error(404, "not found: " + path);
  auto file = std::make_shared<open_file>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw std::runtime_error(std::string("stat failed: ") + std::strerror(errno));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::string type = guess_content_type(abs->filename().string()).value_or("application/octet-stream");

  res.set_header("Accept-Ranges", "bytes");
  if (!_normalise_ranges(req, size, res) || (size == 0 && !res.ranges->empty())) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  if (size == 0) {
    res.set_content("", type);
    return;
  }
  // Read from disk piece by piece as the client takes it: a large video never sits in memory.
  res.provide(size, type, [file](std::size_t offset, std::size_t length, frame::reply_sink &sink) {
    char buf[kChunk];
    const ssize_t n = ::pread(file->fd, buf, std::min(length, kChunk), static_cast<off_t>(offset));
    if (n <= 0) return false;  // the file shrank or failed: end the reply
    return sink.write(buf, static_cast<std::size_t>(n));
  });
}

void read_base64_route(const frame::request &req, frame::response &res) {
  const std::string path(frame::trim(frame::query_str(req, "path")));
  // The operating system would cut the name at a NUL.
  if (vault::has_control(path)) throw http_error(400, "control character in path: " + vault::quoted(path));
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw http_error(404, "not found: " + path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw http_error(500, std::string("read failed: ") + std::strerror(errno));
  open_file file(fd);
  if (::fstat(fd, &st) != 0) throw http_error(500, std::string("stat failed: ") + std::strerror(errno));
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kReadLimit) throw http_error(413, "too large: " + std::to_string(size) + " bytes");

  // Read into a buffer of the stated size; a file that grows meanwhile is held to the same limit.
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      if (bytes.size() > kReadLimit) throw http_error(413, "too large: " + std::to_string(bytes.size()) + " bytes");
      bytes.resize(bytes.size() + kChunk);
    }
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw http_error(500, std::string("read failed: ") + std::strerror(errno));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  bytes.resize(have);
  if (have > kReadLimit) throw http_error(413, "too large: " + std::to_string(have) + " bytes");
  const std::string name = _name_of(path);
  const ordered_json head{{"name", name}, {"mime", guess_content_type(name).value_or("application/octet-stream")}};
  // The base64 text needs no JSON escaping: it is appended as it is instead of going through
  // the serializer character by character.
  std::string body = frame::dump_line(head);
  body.pop_back();
  body.reserve(body.size() + bytes.size() / 3 * 4 + 16);
  body += R"(,"data":")";
  base64_encode_append(body, bytes);
  bytes = std::string();  // give the memory back before the reply is copied out
  body += "\"}";
  res.status = 200;
  res.set_content(std::move(body), frame::json_type);
}

void media_upload_route(const frame::request &req, frame::response &res) {
  frame::body_reader b(req);
  const std::string filename = b.str("filename");
  const std::string data = b.str("data");
  b.done();
  std::string bytes;
  try {
    bytes = base64_decode(data);
  } catch (const std::invalid_argument &e) {
    throw http_error(400, std::string("bad base64: ") + e.what());
  }
  if (bytes.empty()) throw http_error(400, std::string("empty data"));

  const std::string name(frame::trim(filename));
  std::string stem = name, ext = "png";
  if (const auto dot = name.rfind('.'); dot != std::string::npos) {
    stem = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
  if (ext.empty()) ext = "png";
  ext = frame::to_lower(ext);
  std::optional<std::string_view> stem_arg;
  if (!stem.empty()) stem_arg = stem;
  const auto saved = vault::save_attachment_from_bytes(bytes, ext, stem_arg);
  if (!saved) throw http_error(500, std::string("save failed"));
  frame::reply_json(res, ordered_json{{"path", *saved}});
}

// Starts the system's opener with the path as its one argument (no shell) and returns at once;
// a detached thread reaps it so no zombie is left.
void _open_detached(const fs::path &file) {
#ifdef __APPLE__
  const char *opener = "open";
#else
  const char *opener = "xdg-open";
#endif
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
#ifdef __GLIBC__
  // The opened program may outlive the server: it must not hold the listening socket.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  std::string arg0 = opener, arg1 = file.string();
  char *argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = -1;
  const int err = ::posix_spawnp(&pid, opener, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) throw http_error(500, std::string("open failed: ") + std::strerror(err));
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

void media_open_route(const frame::request &req, frame::response &res) {
  const std::string path = frame::query_str(req, "path");
  const auto abs = vault::attachment_abs(path);
  if (!abs) throw http_error(404, "not found: " + path);
  _open_detached(*abs);
  frame::reply_json(res, ordered_json{{"ok", true}});
}

void media_delete_route(const frame::request &req, frame::response &res) {
  const std::string path = frame::query_str(req, "path");
  const auto abs = vault::attachment_abs(path);
  bool removed = false;
  if (abs) {
    std::error_code ec;
    removed = fs::remove(*abs, ec);
    if (ec) throw http_error(500, "delete failed: " + ec.message());
  }
  frame::reply_json(res, ordered_json{{"ok", true}, {"removed", removed}});
}

}  // namespace

std::optional<std::string> guess_content_type(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string ext = frame::to_lower(file_name.substr(dot + 1));
  static const std::pair<const char *, const char *> types[] = {
      {"png", "image/png"},          {"jpg", "image/jpeg"},          {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},          {"webp", "image/webp"},         {"bmp", "image/bmp"},
      {"tiff", "image/tiff"},        {"tif", "image/tiff"},          {"svg", "image/svg+xml"},
      {"ico", "image/vnd.microsoft.icon"}, {"avif", "image/avif"},   {"heic", "image/heic"},
      {"mp4", "video/mp4"},          {"webm", "video/webm"},         {"mov", "video/quicktime"},
      {"mkv", "video/x-matroska"},   {"avi", "video/x-msvideo"},     {"m4v", "video/x-m4v"},
      {"wmv", "video/x-ms-wmv"},     {"flv", "video/x-flv"},         {"mp3", "audio/mpeg"},
      {"wav", "audio/x-wav"},        {"ogg", "audio/ogg"},           {"m4a", "audio/mp4"},
      {"flac", "audio/flac"},        {"opus", "audio/opus"},         {"aac", "audio/aac"},
      {"wma", "audio/x-ms-wma"},     {"pdf", "application/pdf"},     {"txt", "text/plain"},
      {"md", "text/markdown"},       {"csv", "text/csv"},            {"html", "text/html"},
      {"htm", "text/html"},          {"css", "text/css"},            {"js", "text/javascript"},
      {"json", "application/json"},  {"xml", "application/xml"},     {"zip", "application/zip"},
      {"gz", "application/gzip"},    {"tar", "application/x-tar"},   {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
  };
  for (const auto &[e, t] : types)
    if (ext == e) return std::string(t);
  return std::nullopt;
}

void register_media_routes(frame::router &r) {
  r.get ("/media/list",        media_list_route);
  r.get ("/media/counts",      media_counts_route);
  r.get ("/media/file",        media_file_route);
  r.get ("/file/read-base64",  read_base64_route);
  r.post("/media/upload",      media_upload_route);
  r.post("/media/open",        media_open_route);
  r.del ("/media/file",        media_delete_route);
}

}  // namespace ossel::api
