/*
 * Stores texts for note history as deduplicated chunks. _cut splits a text with a gear rolling
 * hash. store_text hashes each piece and writes it once under chunks/, compressed by _compress
 * behind a decimal length line. It then writes a manifest of those chunk hashes under the whole
 * text's hash. Reading goes back through load_manifest, history_read_bytes and decompress_chunk.
 * store_text writes without flushing.
 */
#include "server/vault/history_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "server/frame/atomic_file.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"

namespace ossel::vault {

namespace {

constexpr std::size_t CHUNK_MIN = 2 * 1024;
constexpr std::size_t CHUNK_MAX = 64 * 1024;
// A cut falls where the low 13 bits of the rolling hash are all zero, which happens about once in
// 8192 bytes scanned.
constexpr std::uint64_t CHUNK_MASK = (1u << 13) - 1;  // a cut every 8 KiB on average

const std::array<std::uint64_t, 256> &_gear() {
  static const auto table = [] {
    std::array<std::uint64_t, 256> t{};
    std::uint64_t x = 0x9E3779B97F4A7C15ull;  // splitmix64: fixed, so cuts never change between runs
    for (auto &v : t) {
      x += 0x9E3779B97F4A7C15ull;
      std::uint64_t z = x;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      v = z ^ (z >> 31);
    }
    return t;
  }();
  return table;
}

// Content-defined cut points: the gear hash depends only on the last 64 bytes, so an edit moves
// the cuts next to it and no others.
std::vector<std::string_view> _cut(std::string_view s) {
  const auto &gear = _gear();
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < s.size()) {
    const std::size_t left = s.size() - start;
    // A tail of at most 2048 bytes becomes the last chunk as it is; an empty text gives no chunks
    // at all.
    if (left <= CHUNK_MIN) {
      out.push_back(s.substr(start));
      break;
    }
    const std::size_t end = std::min(left, CHUNK_MAX);
    std::size_t cut = end;
    // The hash restarts at zero for each chunk and its first 2048 bytes are skipped, so every
    // chunk but the last is longer than CHUNK_MIN. With no cut found the chunk ends at end, e.g.
    // after 64 KiB of a 100 KiB text.
    std::uint64_t h = 0;
    for (std::size_t i = CHUNK_MIN; i < end; ++i) {
      h = (h << 1) + gear[static_cast<unsigned char>(s[start + i])];
      if ((h & CHUNK_MASK) == 0) {
        cut = i + 1;
        break;
      }
    }
    out.push_back(s.substr(start, cut));
    start += cut;
  }
  return out;
}

std::string _compress(std::string_view raw) {
  uLongf len = compressBound(static_cast<uLong>(raw.size()));
  // The decimal length lets decompress_chunk size its buffer; out is first sized for zlib's worst
  // case from compressBound, then trimmed to the real stream length.
  std::string head = std::to_string(raw.size()) + "\n";
  std::string out(head.size() + len, '\0');
  std::copy(head.begin(), head.end(), out.begin());
  // The fastest level: a version is taken on the save path, and text still shrinks about 3×.
  if (compress2(reinterpret_cast<Bytef *>(out.data() + head.size()), &len,
                reinterpret_cast<const Bytef *>(raw.data()), static_cast<uLong>(raw.size()), 1) != Z_OK)
    throw domain_error(fault_kind::SYSTEM, "history: cannot compress a chunk");
  out.resize(head.size() + len);
  return out;
}

}  // namespace

std::optional<std::string> history_read_bytes(const fs::path &p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // An interrupted read is retried; any other error gives nullopt, never part of a file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

void history_write(const fs::path &p, std::string_view text, bool sync) {
  frame::write_file_atomic(p, text, {.mode = frame::file_mode::OWNER_ONLY, .sync = sync});
}

// The first two hex characters of the hash name a subfolder, e.g. chunks/ab/ab12….
fs::path chunk_path(const fs::path &folder, const std::string &h) { return folder / "chunks" / h.substr(0, 2) / h; }
fs::path manifest_path(const fs::path &folder, const std::string &h) {
  return folder / "manifests" / h.substr(0, 2) / h;
}

std::string decompress_chunk(std::string_view stored) {
  const auto nl = stored.find('\n');
  if (nl == std::string_view::npos) throw domain_error(fault_kind::SYSTEM, "history: damaged chunk");
  uLongf len = std::stoul(std::string(stored.substr(0, nl)));
  // The stored length only sizes the buffer. A stream that inflates to more fails with Z_BUF_ERROR
  // and is reported damaged; one that inflates to less is trimmed to its real length by the
  // resize.
  std::string out(len, '\0');
  if (len > 0 && uncompress(reinterpret_cast<Bytef *>(out.data()), &len,
                            reinterpret_cast<const Bytef *>(stored.data() + nl + 1),
                            static_cast<uLong>(stored.size() - nl - 1)) != Z_OK)
    throw domain_error(fault_kind::SYSTEM, "history: damaged chunk");
  out.resize(len);
  return out;
}

// Stores a text once (chunks and manifest); returns its hash.
std::string store_text(const fs::path &folder, std::string_view text, const std::string &hash) {
  const auto mpath = manifest_path(folder, hash);
  std::error_code ec;
  // An existing manifest means the whole text is stored already, so nothing is cut or hashed
  // again; a failed check counts as absent and the text is stored again.
  if (fs::exists(mpath, ec)) return hash;
  std::string manifest = "ossel-manifest 1\nsize " + std::to_string(text.size()) + "\n";
  for (const auto piece : _cut(text)) {
    const std::string h = text_sha256(piece);
    const auto cpath = chunk_path(folder, h);
    // Chunks reach disk before the manifest that names them; a chunk already there, shared with
    // another text, is not rewritten.
    if (!fs::exists(cpath, ec)) history_write(cpath, _compress(piece), false);
    manifest += h + " " + std::to_string(piece.size()) + "\n";
  }
  history_write(mpath, manifest, false);
  return hash;
}


std::optional<text_manifest> load_manifest(const fs::path &folder, const std::string &hash) {
  const auto text = history_read_bytes(manifest_path(folder, hash));
  if (!text) return std::nullopt;
  text_manifest m;
  std::size_t at = 0;
  while (at < text->size()) {
    auto nl = text->find('\n', at);
    if (nl == std::string::npos) nl = text->size();
    const std::string_view line(text->data() + at, nl - at);
    at = nl + 1;
    // The header line matches neither branch and is skipped. A chunk line is known by a space
    // after 64 characters, the length of a SHA-256 in hex, and its length field is dropped.
    if (line.starts_with("size ")) m.size = std::stoull(std::string(line.substr(5)));
    else if (line.size() > 64 && line[64] == ' ') m.chunks.emplace_back(line.substr(0, 64));
  }
  return m;
}

}  // namespace ossel::vault
