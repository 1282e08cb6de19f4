#include "server/frame/atomic_file.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

constexpr std::string_view kTempPrefix = ".osseltmp-";
constexpr std::size_t kTempRandom = 12;

[[noreturn]] void _fail(const std::string &what, const std::filesystem::path &p, int err) {
  throw std::filesystem::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

// Closes the temporary file and removes it, keeping the errno of the failure being reported.
void _discard(int fd, const std::filesystem::path &tmp) {
  const int saved = errno;
  if (fd >= 0) ::close(fd);
  ::unlink(tmp.c_str());
  errno = saved;
}

std::atomic<sync_observer> _observer{nullptr};

void _observe(sync_step step, const std::filesystem::path &p) {
  if (const auto o = _observer.load(std::memory_order_relaxed)) o(step, p);
}

// The file a write lands in: a link the user made is followed, so the link itself survives. The
// server's own files never follow one: a link planted there must not redirect the write.
std::filesystem::path _write_target(const std::filesystem::path &target, file_mode mode) {
  if (mode == file_mode::OWNER_ONLY) return target;
  std::error_code ec;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec))) return target;
  auto real = std::filesystem::weakly_canonical(target, ec);
  return ec ? target : real;
}

}  // namespace

void write_file_atomic(const std::filesystem::path &requested, std::string_view content,
                       atomic_write_options options) {
  const auto target = _write_target(requested, options.mode);
  const auto dir = target.parent_path();
  if (!dir.empty() && options.mode == file_mode::OWNER_ONLY) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) create_private_directories(dir);
  } else if (!dir.empty()) {
    std::filesystem::create_directories(dir);
  }
  struct stat old {};
  const bool replacing = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  // A new file gets 0666 under the umask, like any program's; an existing one is set below.
  const mode_t create_mode = options.mode == file_mode::OWNER_ONLY || replacing ? 0600 : 0666;

  std::filesystem::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = dir / (std::string(kTempPrefix) + random_hex(kTempRandom) + ".tmp");
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd < 0 && errno != EEXIST) _fail("cannot create temporary file", tmp, errno);
  }
  if (fd < 0) _fail("cannot create temporary file", tmp, EEXIST);
  if (options.mode == file_mode::USUAL && replacing) {
    // Owner first: a change of owner clears set-id bits that the mode below restores. Only root
    // may give a file away; for anyone else the file simply stays theirs.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) (void)::fchown(fd, old.st_uid, old.st_gid);
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
      _discard(fd, tmp);
      _fail("cannot set file mode", target, errno);
    }
  }
  const char *p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      _discard(fd, tmp);
      _fail("cannot write file", target, errno);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must be on disk before the rename makes it the file: otherwise a power cut can
  // leave the new name pointing at an empty file.
  if (options.sync && ::fsync(fd) != 0) {
    _discard(fd, tmp);
    _fail("cannot flush file", target, errno);
  }
  if (options.sync) _observe(sync_step::FILE_FLUSHED, tmp);
  if (::close(fd) != 0) {
    _discard(-1, tmp);
    _fail("cannot write file", target, errno);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    _discard(-1, tmp);
    _fail("cannot replace file", target, errno);
  }
  if (!options.sync) return;
  _observe(sync_step::RENAMED, target);
  // The rename lives in the folder: flush it so the new entry survives a power cut too.
  const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) _fail("cannot flush folder", dir, errno);
  const int rc = ::fsync(dfd);
  const int err = errno;
  ::close(dfd);
  // Some file systems cannot flush a folder at all (EINVAL): nothing more can be done there.
  if (rc != 0 && err != EINVAL) _fail("cannot flush folder", dir, err);
  _observe(sync_step::FOLDER_FLUSHED, dir.empty() ? std::filesystem::path(".") : dir);
}

void create_private_directories(const std::filesystem::path &folder) {
  std::error_code ec;
  if (!folder.has_relative_path() || std::filesystem::is_directory(folder, ec)) {
    if (!folder.empty() && ::chmod(folder.c_str(), 0700) != 0) _fail("cannot make folder private", folder, errno);
    return;
  }
  const auto parent = folder.parent_path();
  if (!parent.empty() && parent != folder && !std::filesystem::is_directory(parent, ec))
    create_private_directories(parent);
  if (::mkdir(folder.c_str(), 0700) != 0 && (errno != EEXIST || !std::filesystem::is_directory(folder, ec)))
    _fail("cannot create folder", folder, errno == EEXIST ? ENOTDIR : errno);
  // mkdir's mode passes through the umask; 0700 under any umask is still 0700 or less, so set it.
  if (::chmod(folder.c_str(), 0700) != 0) _fail("cannot make folder private", folder, errno);
}

std::optional<std::string> read_own_file(const std::filesystem::path &file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return std::nullopt;
    _fail("cannot read file", file, errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      _fail("cannot read file", file, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

void set_sync_observer(sync_observer observer) { _observer.store(observer); }

bool is_temp_name(std::string_view name) {
  if (!name.starts_with(kTempPrefix) || name.size() < kTempPrefix.size() + kTempRandom) return false;
  for (std::size_t i = kTempPrefix.size(); i < kTempPrefix.size() + kTempRandom; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  const std::string_view rest = name.substr(kTempPrefix.size() + kTempRandom);
  return rest == ".tmp" || rest == ".md" || rest == ".json" || rest == ".md.tmp";
}

std::size_t sweep_temp_files(const std::filesystem::path &folder) {
  namespace fs = std::filesystem;
  std::size_t removed = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || it->is_symlink(entry_ec)) continue;
    if (!is_temp_name(it->path().filename().string())) continue;
    if (fs::remove(it->path(), entry_ec)) ++removed;
  }
  return removed;
}

}  // namespace ossel::frame
