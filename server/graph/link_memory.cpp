#include "server/graph/link_memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "server/frame/app_paths.h"
#include "server/graph/graph_data.h"
#include "server/vault/conflict_names.h"
#include "server/vault/front_matter.h"
#include "server/vault/note_index.h"
#include "server/vault/walk.h"

namespace ossel::graph {

namespace {

struct stat_key {
  off_t size = -1;
  ino_t ino = 0;
  timespec mtim{}, ctim{};
  bool operator==(const stat_key &o) const {
    return size == o.size && ino == o.ino && mtim.tv_sec == o.mtim.tv_sec && mtim.tv_nsec == o.mtim.tv_nsec &&
           ctim.tv_sec == o.ctim.tv_sec && ctim.tv_nsec == o.ctim.tv_nsec;
  }
};

struct remembered {
  stat_key st;
  std::vector<std::string> targets, aliases;
};

struct memory {
  std::mutex lock;
  std::atomic<int> wanted{0};  // requests waiting for the lock
  std::string vault;           // the folder the notes are remembered from
  std::unordered_map<std::string, remembered> notes;
};

// Never destroyed: a gathering in the background may still run while the program exits.
memory &_memory() {
  static auto *m = new memory;
  return *m;
}

}  // namespace

gathered gather_links(const std::atomic<bool> *cancel, bool yields) {
  auto &mem = _memory();
  std::unique_lock<std::mutex> hold(mem.lock, std::try_to_lock);
  if (!hold.owns_lock()) {
    // A gathering in the background stops, keeping what it read; another request is waited for.
    mem.wanted.fetch_add(1);
    hold.lock();
    mem.wanted.fetch_sub(1);
  }
  if (mem.vault != frame::vault_root().native()) {
    mem.notes.clear();
    mem.vault = frame::vault_root().native();
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int dir = ::open(frame::vault_root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct closer {
    int fd;
    ~closer() {
      if (fd >= 0) ::close(fd);
    }
  } close_dir{dir};

  gathered out;
  std::vector<std::string> hit_paths;
  std::vector<std::size_t> read_at;  // position of each note handed to the readers, by read order
  std::vector<stat_key> read_stat;   // likewise, its times when handed over
  std::vector<std::vector<note_links>> per_worker(vault::SCAN_THREADS);
  std::size_t position = 0;
  // What was read, remembered unless it could still change without its times showing it.
  auto remember_read = [&](std::unordered_map<std::string, remembered> &into) {
    for (const auto &w : per_worker)
      for (const auto &n : w) {
        const stat_key &st = read_stat[n.position];
        const bool recent = st.mtim.tv_sec >= now.tv_sec - 2;
        if (st.size >= 0 && !recent) into.insert_or_assign(n.path, remembered{st, n.targets, n.aliases});
      }
  };
  try {
    vault::scan_notes(
        [&](const std::string &path) {
          if ((cancel && cancel->load(std::memory_order_relaxed)) || (yields && mem.wanted.load() > 0))
            throw gathering_cancelled{};
          // A sync tool's conflict copy is no note of its own: no node, no links.
          if (vault::is_conflict_copy(path)) return false;
          out.all_paths.push_back(path);
          if (in_system_folder(path)) return false;
          const std::size_t at = position++;
          struct stat raw {};
          stat_key st;
          if (dir >= 0 && ::fstatat(dir, path.c_str(), &raw, 0) == 0) st = {raw.st_size, raw.st_ino, raw.st_mtim, raw.st_ctim};
          if (st.size >= 0)
            if (const auto it = mem.notes.find(path); it != mem.notes.end() && it->second.st == st) {
              out.notes.push_back({at, path, node_key(path), it->second.targets, it->second.aliases});
              hit_paths.push_back(path);
              return false;
            }
          read_at.push_back(at);
          read_stat.push_back(st);
          return true;
        },
        // Runs on the reading threads: only the worker's own list is touched; the position handed
        // in counts the notes read and becomes the note's own once the walk is over.
        [&](unsigned worker, std::size_t nth, const std::string &path, std::string_view text) {
          std::vector<std::string> targets;
          for (const auto &l : vault::read_links(text)) targets.emplace_back(l.target);
          per_worker[worker].push_back({nth, path, node_key(path), std::move(targets), vault::front_matter_aliases(text)});
        });
  } catch (const gathering_cancelled &) {
    remember_read(mem.notes);  // the notes not reached keep what was remembered of them
    throw;
  }

  // Notes no longer found are forgotten.
  std::unordered_map<std::string, remembered> next;
  next.reserve(position);
  for (const auto &path : hit_paths) next.emplace(path, std::move(mem.notes.at(path)));
  remember_read(next);
  mem.notes.swap(next);
  for (auto &w : per_worker)
    for (auto &n : w) {
      n.position = read_at[n.position];
      out.notes.push_back(std::move(n));
    }
  std::sort(out.notes.begin(), out.notes.end(), [](const note_links &a, const note_links &b) { return a.position < b.position; });
  return out;
}

std::size_t remembered_notes() {
  auto &mem = _memory();
  std::lock_guard<std::mutex> hold(mem.lock);
  return mem.notes.size();
}

void forget_links() {
  auto &mem = _memory();
  std::lock_guard<std::mutex> hold(mem.lock);
  mem.notes.clear();
}

}  // namespace ossel::graph
