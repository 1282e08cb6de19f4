#include "server/vault/stable_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "server/vault/paths.h"

namespace ossel::vault {

namespace {

// File times move in clock ticks of a few milliseconds: a file younger than this may have
// changed again without its time showing it.
constexpr std::int64_t kRacyNanos = 50'000'000;
constexpr int kMaxReadings = 20;

using identity = file_identity;

identity _identity_of(const struct stat &st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }

std::int64_t _nanos(const timespec &t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

bool _racy(const identity &id) { return changed_recently(id, now_nanos()); }

struct reading {
  std::string text;
  identity before, after;
};

reading _read_once(const std::filesystem::path &p, const std::function<void()> &during) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw error_from_errno(errno);
  reading r;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    throw error_from_errno(err);
  }
  r.before = _identity_of(st);
  // Read straight into the text, sized as the file is now; a file that grows meanwhile gets
  // more room, one that shrinks is cut to what was read.
  r.text.resize(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1);
  std::size_t got = 0;
  bool first = true;
  for (;;) {
    if (got == r.text.size()) r.text.resize(r.text.size() * 2);
    const ssize_t n = ::read(fd, r.text.data() + got, r.text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw error_from_errno(err);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (first && during) during();
    first = false;
  }
  r.text.resize(got);
  r.after = r.before;
  if (::fstat(fd, &st) == 0) r.after = _identity_of(st);
  ::close(fd);
  return r;
}

}  // namespace

bool file_identity::operator==(const file_identity &o) const {
  return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
         mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
}

std::optional<file_identity> identity_of(const std::filesystem::path &resolved, int *err) {
  struct stat st {};
  const bool found = ::stat(resolved.c_str(), &st) == 0;
  if (err) *err = found ? 0 : errno;
  if (!found || !S_ISREG(st.st_mode)) return std::nullopt;
  return _identity_of(st);
}

std::int64_t now_nanos() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return _nanos(now);
}

bool changed_recently(const file_identity &id, std::int64_t now) {
  return now - std::max(_nanos(id.mtime), _nanos(id.ctime)) < kRacyNanos;
}

stable_reading read_stable_with_identity(const std::filesystem::path &resolved, const std::function<void()> &during) {
  std::optional<reading> previous;
  for (int i = 1;; ++i) {
    const std::int64_t began = now_nanos();
    reading r = _read_once(resolved, during);
    const bool still = r.before == r.after;
    if (still && !_racy(r.after)) return {std::move(r.text), r.after, true, began};
    // Recently changed: whole only when a second reading finds the same file and the same text.
    if (still && previous && previous->after == r.after && previous->text == r.text)
      return {std::move(r.text), r.after, true, began};
    if (i >= kMaxReadings) return {std::move(r.text), r.after, false, began};
    previous = std::move(r);
  }
}

std::string read_once(const std::filesystem::path &resolved) { return _read_once(resolved, {}).text; }

std::string read_stable(const std::filesystem::path &resolved, const std::function<void()> &during) {
  return read_stable_with_identity(resolved, during).text;
}

}  // namespace ossel::vault
