/*
 * Lists note aliases while reusing what earlier calls read. Each note's absolute path keys its
 * size, nanosecond modification time and aliases, and a note whose size and time still match is
 * not reread. One mutex covers the whole walk. Each call builds a new cache from the notes it saw
 * and swaps it in at the end.
 */
#include "server/vault/alias_list.h"

#include <sys/stat.h>

#include <mutex>
#include <unordered_map>

#include "server/vault/front_matter.h"
#include "server/vault/paths.h"
#include "server/vault/walk.h"

namespace ossel::vault {

namespace {

struct cached {
  long long size = -1;
  long long mtime_ns = -1;
  std::vector<std::string> aliases;
};

std::mutex _mutex;
std::unordered_map<std::string, cached> _cache;  // absolute path → what its file held

}  // namespace

std::vector<std::pair<std::string, std::vector<std::string>>> list_aliases() {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  std::unordered_map<std::string, cached> next;
  const std::lock_guard<std::mutex> lock(_mutex);
  walk_notes([&](const std::string &path) {
    const fs::path p = abs_path(path);
    struct stat st {};
    // A note that cannot be stat'ed is left out of both the result and the new cache.
    if (::stat(p.c_str(), &st) != 0) return;
    const long long mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
    auto it = _cache.find(p.string());
    cached entry;
    if (it != _cache.end() && it->second.size == st.st_size && it->second.mtime_ns == mtime_ns) {
      // Moving out of the old entry does no harm because the whole old cache is replaced after the
      // walk.
      entry = std::move(it->second);
    } else {
      entry.size = st.st_size;
      entry.mtime_ns = mtime_ns;
      try {
        entry.aliases = front_matter_aliases(read_raw(p));
      } catch (const domain_error &) {
        return;  // unreadable now: no aliases, asked again next time
      }
    }
    if (!entry.aliases.empty()) out.emplace_back(path, entry.aliases);
    // Notes without aliases are cached too, so they are not reread while unchanged.
    next.emplace(p.string(), std::move(entry));
  });
  _cache = std::move(next);  // notes gone from the vault leave the cache too
  return out;
}

}  // namespace ossel::vault
