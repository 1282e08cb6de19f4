/*
 * Watches every folder of the vault with inotify on a thread of its own and reports what changed
 * in batches. The constructor watches the existing tree without reporting its files. The thread
 * then waits on the inotify descriptor and on an eventfd that is used only to stop it. handle maps
 * each event's watch to a vault path and gathers changed paths and folder listings into sorted
 * sets; the two halves of a move are paired by cookie. When the debounce window ends, flush turns
 * unpaired move halves into removals and hands the batch to on_change. start_vault_watcher builds
 * the one process-wide instance, keeping outside note text in history before passing the batch on.
 */
#include "server/vault/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

#include "server/frame/app_paths.h"
#include "server/frame/atomic_file.h"
#include "server/frame/log.h"
#include "server/frame/text.h"
#include "server/vault/history.h"
#include "server/vault/walk.h"

namespace ossel::vault {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

// IN_ONLYDIR makes a watch on a non-folder fail, IN_DONT_FOLLOW keeps a symlinked folder from
// being watched through its link, and IN_EXCL_UNLINK drops events from children that are already
// unlinked.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// The root is "", so _join("", "a.md") gives "a.md" and _join("Notes", "a.md") gives "Notes/a.md".
std::string _join(const std::string &folder, std::string_view name) {
  return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}

// "Notes/a.md" gives "Notes"; "a.md" gives "", the root's listing.
std::string _parent(const std::string &path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Only strict descendants count: "Notes/a" is under "Notes", while "Notes" itself and "Notes2/a"
// are not, because the character after the prefix must be '/'.
bool _under(const std::string &path, const std::string &folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

// An empty name is hidden too, as is any name frame::is_temp_name accepts.
bool is_hidden_name(std::string_view name) {
  return name.empty() || name.front() == '.' || name.starts_with("~syncthing~") || frame::is_temp_name(name);
}

struct vault_watcher::impl {
  fs::path root;
  watcher_options opt;
  int fd = -1;
  int wake = -1;
  std::thread thread;
  // Atomic because watch_count reads it from other threads, while dirs itself is only touched by
  // the watcher's thread.
  std::atomic<std::size_t> watched{0};

  // Only the watcher's thread touches what follows.
  std::unordered_map<int, std::string> dirs;  // watch → folder's vault path ("" for the root)
  // Once set, add_watch refuses at once and no longer calls inotify.
  bool ran_out = false;
  // Sets, so the batch comes out de-duplicated and sorted as vault_change promises.
  std::set<std::string> paths, folders;
  struct moved_from {
    std::string path;
    bool dir = false;
  };
  std::map<std::uint32_t, moved_from> moves;  // by cookie, until the other end or the window's end
  // End of the open debounce window; empty while nothing is pending.
  std::optional<clock_type::time_point> due;

  // When a folder cannot be watched, its subtree is not walked either. report_files is false only
  // for the startup walk, where existing files are not news.
  void add_tree(const std::string &rel, bool report_files) {
    if (!add_watch(rel)) return;
    std::error_code ec;
    // A listing error just ends that folder's walk.
    for (fs::directory_iterator it(rel.empty() ? root : root / rel, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (is_hidden_name(name)) continue;
      std::error_code se;
      // symlink_status does not follow links, so a link to a folder counts as a file and is never
      // descended into.
      const auto st = it->symlink_status(se);
      if (se) continue;
      const std::string child = _join(rel, name);
      if (fs::is_directory(st)) {
        if (report_files) folders.insert(child);
        add_tree(child, report_files);
      } else if (report_files) {
        // Made before its folder's watch existed: told now, or never.
        paths.insert(child);
      }
    }
  }

  bool add_watch(const std::string &rel) {
    if (ran_out) return false;
    int wd = -1;
    // The max_watches ceiling fakes ENOSPC, so the ceiling and real exhaustion go down the same
    // path.
    if (opt.max_watches == 0 || dirs.size() < opt.max_watches) {
      wd = ::inotify_add_watch(fd, (rel.empty() ? root : root / rel).c_str(), kMask);
    } else {
      errno = ENOSPC;
    }
    if (wd < 0) {
      // Other failures, such as a folder that is already gone or has become a file, skip only that
      // folder and do not set ran_out.
      if (errno == ENOSPC) {
        ran_out = true;
        frame::log_warning("vault watcher: the system's file watches ran out at " + std::to_string(dirs.size()) +
                           " folders; the rest are found by the periodic checks");
      }
      return false;
    }
    // inotify hands back the existing descriptor for an inode that is already watched, so this
    // overwrites its path rather than adding an entry.
    dirs[wd] = rel;
    watched = dirs.size();
    return true;
  }

  // A folder moved inside the vault keeps its watches: only their paths change.
  void rename_watches(const std::string &from, const std::string &to) {
    // With from "A" and to "B", "A" becomes "B" and "A/c/d" becomes "B/c/d"; "AB" is left alone.
    for (auto &[wd, path] : dirs) {
      if (path == from) path = to;
      else if (_under(path, from)) path = to + path.substr(from.size());
    }
  }

  // A folder that left the vault is watched no more.
  void drop_watches(const std::string &folder) {
    // The kernel's later IN_IGNORED for these watches finds no entry in dirs, so handle drops it.
    for (auto it = dirs.begin(); it != dirs.end();) {
      if (it->second == folder || _under(it->second, folder)) {
        ::inotify_rm_watch(fd, it->first);
        it = dirs.erase(it);
      } else {
        ++it;
      }
    }
    watched = dirs.size();
  }

  // A new folder is listed both as a path and as a folder. add_tree then watches it and reports
  // the files already inside it.
  void created(const std::string &rel, bool dir) {
    paths.insert(rel);
    folders.insert(_parent(rel));
    if (dir) {
      folders.insert(rel);
      add_tree(rel, true);
    }
  }

  void removed(const std::string &rel, bool dir) {
    paths.insert(rel);
    folders.insert(_parent(rel));
    if (dir) {
      folders.insert(rel);
      drop_watches(rel);
    }
  }

  // on_move runs now, during the window, so it always comes before the batch that holds both ends.
  // Its exceptions are logged so the thread keeps running.
  void moved(const std::string &from, const std::string &to, bool dir) {
    paths.insert(from);
    paths.insert(to);
    folders.insert(_parent(from));
    folders.insert(_parent(to));
    if (dir) {
      folders.insert(from);
      folders.insert(to);
      rename_watches(from, to);
    }
    if (opt.on_move) {
      try {
        opt.on_move(from, to);
      } catch (const std::exception &e) {
        frame::log_error("vault watcher: following a move failed: " + std::string(e.what()));
      }
    }
  }

  void handle(const inotify_event &ev) {
    // The overflow event carries wd -1, so it must be checked before the watch lookup. Marking ""
    // asks listeners to look at the whole vault.
    if (ev.mask & IN_Q_OVERFLOW) {
      // Events were lost: the whole vault may have changed.
      folders.insert("");
      return;
    }
    const auto it = dirs.find(ev.wd);
    if (it == dirs.end()) return;
    // The kernel has ended this watch, for example because its folder was deleted.
    if (ev.mask & IN_IGNORED) {
      dirs.erase(it);
      watched = dirs.size();
      return;
    }
    if (ev.len == 0) return;  // about the folder itself: its parent reports it
    const std::string_view name(ev.name);
    if (is_hidden_name(name)) return;
    const std::string rel = _join(it->second, name);
    const bool dir = ev.mask & IN_ISDIR;
    // This half is kept by cookie. If no IN_MOVED_TO arrives before flush, it is reported as a
    // removal.
    if (ev.mask & IN_MOVED_FROM) {
      moves[ev.cookie] = {rel, dir};
    } else if (ev.mask & IN_MOVED_TO) {
      const auto m = moves.find(ev.cookie);
      if (m == moves.end()) return created(rel, dir);  // from outside the vault, or a hidden name
      const moved_from from = std::move(m->second);
      moves.erase(m);
      moved(from.path, rel, dir);
    } else if (ev.mask & IN_CREATE) {
      created(rel, dir);
    } else if (ev.mask & IN_DELETE) {
      removed(rel, dir);
    } else if (!dir) {
      paths.insert(rel);  // written or touched
    }
  }

  void flush() {
    // A move whose other end never came left the vault.
    for (auto &[cookie, from] : moves) removed(from.path, from.dir);
    moves.clear();
    due.reset();
    // An empty window reports nothing.
    if (paths.empty() && folders.empty()) return;
    vault_change c{{paths.begin(), paths.end()}, {folders.begin(), folders.end()}};
    // The sets are emptied before the callback, so events from the next read start a fresh batch.
    paths.clear();
    folders.clear();
    if (!opt.on_change) return;
    try {
      opt.on_change(c);
    } catch (const std::exception &e) {
      frame::log_error("vault watcher: reporting a change failed: " + std::string(e.what()));
    }
  }

  void run() {
    // Aligned so each record can be read in place as an inotify_event.
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      int timeout = -1;
      if (due) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - clock_type::now()).count();
        // duration_cast truncates, so 1 ms is added to avoid waking just before due (40.6 ms left
        // gives 40, then 41). A window already past gives 0, which does not block.
        timeout = left > 0 ? static_cast<int>(left) + 1 : 0;
      }
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
      const int n = ::poll(fds, 2, timeout);
      // EINTR just loops again; any other poll error ends the thread.
      if (n < 0 && errno != EINTR) return;
      // The eventfd is checked before reading events, so a stop request wins over pending changes.
      if (fds[1].revents & POLLIN) return;
      if (n > 0 && (fds[0].revents & POLLIN)) {
        // The descriptor is non-blocking and each read returns whole events.
        const ssize_t len = ::read(fd, buf, sizeof buf);
        for (ssize_t at = 0; len > 0 && at < len;) {
          const auto *ev = reinterpret_cast<const inotify_event *>(buf + at);
          handle(*ev);
          // Each record is the fixed header plus ev->len bytes of name and padding.
          at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
        // The window opens with its first change; one report at its end holds all of them.
        if (!due && (!paths.empty() || !folders.empty() || !moves.empty())) due = clock_type::now() + opt.debounce;
      }
      // Also reached when poll timed out with n == 0, which is how a quiet window ends.
      if (due && clock_type::now() >= *due) flush();
    }
  }
};

// If setup fails, no thread is started, so running() reports false.
vault_watcher::vault_watcher(fs::path root, watcher_options options) : _impl(std::make_unique<impl>()) {
  auto &m = *_impl;
  m.root = std::move(root);
  m.opt = std::move(options);
  m.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  m.wake = ::eventfd(0, EFD_CLOEXEC);
  if (m.fd < 0 || m.wake < 0) {
    frame::log_warning(std::string("vault watcher: cannot start: ") + std::strerror(errno));
    return;
  }
  // Existing files are not reported at startup; only the watches are set up.
  m.add_tree("", false);
  // Capturing m by reference holds because the destructor joins the thread before _impl is freed.
  m.thread = std::thread([&m] {
    try {
      m.run();
    } catch (const std::exception &e) {  // thread entry point: the periodic checks carry on
      frame::log_error("vault watcher stopped: " + std::string(e.what()));
    }
  });
}

vault_watcher::~vault_watcher() {
  auto &m = *_impl;
  if (m.thread.joinable()) {
    const std::uint64_t one = 1;
    // Writing the eventfd wakes poll so the thread returns. The descriptors are closed only after
    // the join.
    [[maybe_unused]] const auto n = ::write(m.wake, &one, sizeof one);
    m.thread.join();
  }
  if (m.fd >= 0) ::close(m.fd);
  if (m.wake >= 0) ::close(m.wake);
}

bool vault_watcher::running() const { return _impl->thread.joinable(); }

std::size_t vault_watcher::watch_count() const { return _impl->watched; }

void start_vault_watcher(std::function<void(const vault_change &)> on_change) {
  static std::once_flag once;
  std::call_once(once, [&] {
    watcher_options opt;
    opt.on_move = [](const std::string &from, const std::string &to) { follow_move(from, to); };
    opt.on_change = [tell = std::move(on_change)](const vault_change &c) {
      // Text another program wrote is kept before anyone is told of it.
      for (const auto &p : c.paths) {
        std::error_code ec;
        // The server's own logs are appended to, never versioned.
        if (frame::ends_with_icase_ascii(p, ".md") && !in_system_folder(p) && fs::is_regular_file(frame::vault_root() / p, ec))
          keep_outside_text_quietly(p);
      }
      if (tell) tell(c);
    };
    // Lives as long as the process: the thread is never joined at exit.
    new vault_watcher(frame::vault_root(), std::move(opt));
  });
}

}  // namespace ossel::vault
