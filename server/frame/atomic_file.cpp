#include "server/frame/atomic_file.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

namespace ossel::frame {

std::string random_hex(std::size_t n) {
  std::string bytes((n + 1) / 2, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), static_cast<int>(bytes.size())) != 1) {
    std::random_device rd;
    for (auto &b : bytes) b = static_cast<char>(rd());
  }
  static const char *hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  out.resize(n);
  return out;
}

namespace {
[[noreturn]] void _fail(const std::string &what, const std::filesystem::path &p, int err) {
  throw std::filesystem::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}
}  // namespace

void write_file_atomic(const std::filesystem::path &target, std::string_view content, bool owner_only,
                       std::string_view suffix) {
  const auto dir = target.parent_path();
  if (!dir.empty()) std::filesystem::create_directories(dir);
  std::filesystem::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = dir / (".osseltmp-" + random_hex(12) + std::string(suffix));
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, owner_only ? 0600 : 0644);
    if (fd < 0 && errno != EEXIST) _fail("cannot create temporary file", tmp, errno);
  }
  if (fd < 0) _fail("cannot create temporary file", tmp, EEXIST);
  const char *p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      _fail("cannot write file", target, err);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    _fail("cannot write file", target, err);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    _fail("cannot replace file", target, err);
  }
}

}  // namespace ossel::frame
