#include "server/vault/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "server/frame/app_paths.h"
#include "server/frame/atomic_file.h"
#include "server/frame/text.h"
#include "server/vault/walk_detail.h"

namespace ossel::vault {

namespace {

// A temporary file of an interrupted save (older ones ended in ".md") is never a note.
bool _is_note_name(const char *name) {
  const std::size_t n = std::strlen(name);
  return n >= 3 && std::memcmp(name + n - 3, ".md", 3) == 0 && !frame::is_temp_name(name);
}

enum class entry_kind { OTHER, FOLDER, FILE };

// dirent's d_type may be unknown on some file systems: fall back to stat then. Links to files
// count as files; links to folders are never followed, so a link cycle cannot trap the walk.
entry_kind _kind(int dir_fd, const dirent *e) {
  if (e->d_type == DT_DIR) return entry_kind::FOLDER;
  if (e->d_type == DT_REG) return entry_kind::FILE;
  if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) return entry_kind::OTHER;
  struct stat st {};
  if (::fstatat(dir_fd, e->d_name, &st, 0) != 0) return entry_kind::OTHER;
  if (S_ISDIR(st.st_mode)) return e->d_type == DT_LNK ? entry_kind::OTHER : entry_kind::FOLDER;
  if (S_ISREG(st.st_mode)) return entry_kind::FILE;
  return entry_kind::OTHER;
}

bool _is_dot_or_dotdot(const char *name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// `rel` holds the folder's vault path followed by "/" (empty for the root) and is restored on return.
void _walk(int dir_fd, std::string &rel, const walk_visitor &v) {
  DIR *d = ::fdopendir(dir_fd);
  if (!d) {
    ::close(dir_fd);
    return;  // an unlistable folder is skipped with its subtree
  }
  // A visitor may throw (a caller stopping the walk): the folder must be closed on that path too.
  std::unique_ptr<DIR, int (*)(DIR *)> closer(d, ::closedir);
  std::vector<std::string> subdirs;
  const std::size_t base = rel.size();
  while (const dirent *e = ::readdir(d)) {
    const char *name = e->d_name;
    if (_is_dot_or_dotdot(name)) continue;
    const entry_kind kind = _kind(dir_fd, e);
    if (kind == entry_kind::FOLDER) {
      if (name[0] != '.') subdirs.emplace_back(name);
    } else if (kind == entry_kind::FILE && v.on_note && _is_note_name(name)) {
      rel.append(name);
      v.on_note(rel);
      rel.resize(base);
    }
  }
  for (const auto &s : subdirs) {
    rel.append(s);
    if (v.on_folder) v.on_folder(rel);
    const int sub = ::openat(dir_fd, s.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) {
      rel.push_back('/');
      _walk(sub, rel, v);
    }
    rel.resize(base);
  }
}  // closing the folder closes dir_fd too

// Reads a whole file into a buffer that keeps its capacity between files, so a scan allocates
// once per worker instead of once per note.
class read_buffer {
 public:
  // False when the file cannot be opened or read.
  bool load(int dir_fd, const char *rel_path) {
    const int fd = ::openat(dir_fd, rel_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    _size = 0;
    bool ok = true;
    for (;;) {
      if (_size == _cap) _grow();
      const ssize_t n = ::read(fd, _data.get() + _size, _cap - _size);
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      if (n == 0) break;
      _size += static_cast<std::size_t>(n);
      // A short read of a regular file means its end; only a full buffer needs another call.
      if (_size < _cap) break;
    }
    ::close(fd);
    return ok;
  }
  std::string_view text() const { return {_data.get(), _size}; }

 private:
  void _grow() {
    const std::size_t cap = _cap ? _cap * 2 : 64 * 1024;
    auto next = std::make_unique<char[]>(cap);
    if (_size) std::memcpy(next.get(), _data.get(), _size);
    _data = std::move(next);
    _cap = cap;
  }
  std::unique_ptr<char[]> _data;
  std::size_t _cap = 0, _size = 0;
};

int _open_root() {
  return ::open(frame::vault_root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

void walk_vault(const walk_visitor &v) {
  const int fd = _open_root();
  if (fd < 0) return;
  std::string rel;
  rel.reserve(256);
  _walk(fd, rel, v);
}

void walk_notes(const std::function<void(const std::string &)> &fn) {
  walk_visitor v;
  v.on_note = fn;
  walk_vault(v);
}

std::vector<std::string> list_notes() {
  std::vector<std::string> out;
  walk_notes([&](const std::string &p) { out.push_back(p); });
  return out;
}

std::size_t count_notes() {
  std::size_t n = 0;
  walk_notes([&](const std::string &) { ++n; });
  return n;
}

bool in_system_folder(std::string_view vault_path) {
  const std::string_view sys = frame::SYSTEM_FOLDER;
  return vault_path.size() > sys.size() && vault_path[sys.size()] == '/' &&
         frame::starts_with_icase_ascii(vault_path, sys);
}

void for_each_note(const std::function<void(const std::string &, std::string_view)> &fn) {
  const int root = _open_root();
  if (root < 0) return;
  read_buffer buf;
  walk_visitor v;
  v.on_note = [&](const std::string &p) {
    if (buf.load(root, p.c_str()) && frame::utf8_valid(buf.text())) fn(p, buf.text());
  };
  std::string rel;
  _walk(::dup(root), rel, v);
  ::close(root);
}

void scan_notes(const std::function<bool(const std::string &)> &keep,
                 const std::function<void(unsigned, std::size_t, const std::string &, std::string_view)> &fn) {
  const int root = _open_root();
  if (root < 0) return;

  // The calling thread walks and hands out small batches of paths; the workers read them. The
  // walk is never held whole: a bounded queue keeps memory flat however large the vault is,
  // and small batches keep a huge note from leaving a core idle.
  struct batch {
    std::size_t first = 0;  // walk position of paths[0]
    std::vector<std::string> paths;
  };
  constexpr std::size_t kBatch = 32;
  constexpr std::size_t kQueued = 64;
  std::mutex m;
  std::condition_variable ready, room;
  std::deque<batch> queue;
  bool walked = false, failed = false;
  std::exception_ptr error;

  auto work = [&](unsigned worker) {
    try {
      read_buffer buf;
      for (;;) {
        batch b;
        {
          std::unique_lock<std::mutex> lock(m);
          ready.wait(lock, [&] { return failed || walked || !queue.empty(); });
          if (failed || queue.empty()) return;
          b = std::move(queue.front());
          queue.pop_front();
        }
        room.notify_one();
        for (std::size_t i = 0; i < b.paths.size(); ++i) {
          if (!buf.load(root, b.paths[i].c_str())) continue;  // gone or unreadable: skipped
          const std::string_view text = buf.text();
          if (!frame::utf8_valid(text)) continue;
          fn(worker, b.first + i, b.paths[i], text);
        }
      }
    } catch (...) {  // thread entry point: hand the error to the caller
      {
        std::lock_guard<std::mutex> lock(m);
        if (!error) error = std::current_exception();
        failed = true;
      }
      ready.notify_all();
      room.notify_all();
    }
  };

  std::vector<std::thread> workers;
  for (unsigned w = 0; w < SCAN_THREADS; ++w) {
    try {
      workers.emplace_back(work, w);
    } catch (const std::system_error &) {
      break;
    }
  }

  {
    // However the walk ends, even by an exception from `keep`, the workers finish and are joined.
    struct finish {
      std::function<void()> fn;
      ~finish() { fn(); }
    } finish_scan{[&] {
      {
        std::lock_guard<std::mutex> lock(m);
        walked = true;
      }
      ready.notify_all();
      if (workers.empty()) work(0);  // no thread to spare: read in the calling thread
      for (auto &t : workers) t.join();
      ::close(root);
    }};

    std::size_t position = 0;
    batch next;
    auto hand_over = [&] {
      if (next.paths.empty()) return;
      {
        std::unique_lock<std::mutex> lock(m);
        if (!workers.empty()) room.wait(lock, [&] { return failed || queue.size() < kQueued; });
        if (!failed) queue.push_back(std::move(next));
      }
      ready.notify_one();
      next = batch{};
    };
    walk_notes([&](const std::string &p) {
      if (!keep(p)) return;
      if (next.paths.empty()) {
        next.first = position;
        next.paths.reserve(kBatch);
      }
      next.paths.push_back(p);
      ++position;
      if (next.paths.size() == kBatch) hand_over();
    });
    hand_over();
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace ossel::vault
