#include "server/graph/graph_data.h"

#include <utf8proc.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "server/frame/app_paths.h"
#include "server/frame/text.h"
#include "server/graph/link_memory.h"
#include "server/vault/conflict_names.h"
#include "server/vault/front_matter.h"
#include "server/vault/note_index.h"
#include "server/vault/walk.h"

namespace ossel::graph {

namespace {

// Notes whose names make the "project" group (a fixed list; letter case must match).
const char *const kProjectNotes[] = {"Projects", "Roadmap", "Goals", "Ideas", "Inbox", "Reading List", "Habits"};

std::string_view _strip_md(std::string_view name) {
  if (frame::ends_with_icase_ascii(name, ".md")) name.remove_suffix(3);
  return name;
}

std::string _target_key(std::string_view target) {
  std::string_view t = frame::trim(target);
  if (const auto slash = t.rfind('/'); slash != std::string_view::npos) t.remove_prefix(slash + 1);
  return std::string(_strip_md(t));
}

bool _is_digit(char32_t cp) { return utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_ND; }

// Turns each note's link targets (as written) into node keys: the key of the note a target resolves to, or,
// for a target no note answers to, its name as written.
void _resolve_targets(std::vector<note_links> &notes) {
  vault::link_resolver resolver;
  for (const auto &n : notes) resolver.add_note(n.path, n.aliases);
  std::unordered_map<std::string, std::string> known;
  for (auto &n : notes)
    for (auto &t : n.targets) {
      auto [it, fresh] = known.try_emplace(t);
      if (fresh) {
        const auto path = resolver.resolve(t);
        it->second = path ? node_key(*path) : _target_key(t);
      }
      t = it->second;
    }
}

// 64-bit FNV-1a, fed field by field.
struct fnv {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  void bytes(const void *p, std::size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ULL;
  }
  void text(std::string_view s) {
    bytes(s.data(), s.size());
    bytes("", 1);  // the terminator keeps "ab"+"c" apart from "a"+"bc"
  }
  template <class T>
  void value(const T &v) { bytes(&v, sizeof v); }
};

struct built {
  Graph graph;
  std::vector<std::string> all_paths;  // every note in walk order, System included
};

built _build(long max_nodes, const std::atomic<bool> *cancel) {
  built out;
  gathered found = gather_links(cancel, cancel != nullptr);  // a build that can be stopped runs in the background
  out.all_paths = std::move(found.all_paths);
  std::vector<note_links> &notes = found.notes;
  _resolve_targets(notes);

  // Keys become small numbers so counting and de-duplicating stay cheap on large vaults. The
  // table holds views into `notes`, which stays untouched from here on.
  std::size_t target_count = 0;
  for (const auto &n : notes) target_count += n.targets.size();
  std::unordered_map<std::string_view, std::uint32_t> ids;
  ids.reserve(notes.size() + target_count / 2);
  std::vector<std::string_view> names;
  names.reserve(notes.size());
  auto id_of = [&](std::string_view key) {
    auto [it, fresh] = ids.try_emplace(key, static_cast<std::uint32_t>(names.size()));
    if (fresh) names.push_back(key);
    return it->second;
  };
  std::vector<std::uint32_t> order;  // node ids in the order first met
  order.reserve(notes.size());
  std::vector<char> is_node;
  std::vector<const std::string *> node_path;  // by id; a later note with the same name takes over
  std::vector<std::pair<std::uint32_t, std::uint32_t>> raw;
  raw.reserve(target_count);
  for (const auto &n : notes) {
    const std::string_view key = n.key;
    const auto self = id_of(key);
    if (is_node.size() < names.size()) {
      is_node.resize(names.size(), 0);
      node_path.resize(names.size(), nullptr);
    }
    if (!is_node[self]) {
      is_node[self] = 1;
      order.push_back(self);
    }
    node_path[self] = &n.path;
    for (const auto &t : n.targets) {
      if (t == key) continue;  // self-links count for nothing
      raw.emplace_back(self, id_of(t));
    }
  }
  is_node.resize(names.size(), 0);

  std::vector<long> degree(names.size(), 0);
  for (const auto &[a, b] : raw) {
    ++degree[a];
    if (is_node[b]) ++degree[b];
  }

  const std::size_t limit = max_nodes < 1 ? 0 : static_cast<std::size_t>(max_nodes);
  std::vector<char> kept(names.size(), 0);
  if (order.size() > limit) {
    std::vector<std::uint32_t> ranked = order;
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return degree[a] > degree[b]; });
    for (std::size_t i = 0; i < limit; ++i) kept[ranked[i]] = 1;
  } else {
    for (auto id : order) kept[id] = 1;
  }

  Graph &g = out.graph;
  g.total = order.size();
  for (auto id : order) {
    if (!kept[id]) continue;
    const std::string name(names[id]);
    g.keys.push_back(name);
    g.nodes.emplace(name, *node_path[id]);
    g.degree.emplace(name, degree[id]);
  }
  std::unordered_set<std::uint64_t> seen;
  for (const auto &[a, b] : raw) {
    if (!kept[a] || !kept[b]) continue;
    if (seen.insert((static_cast<std::uint64_t>(a) << 32) | b).second)
      g.edges.emplace_back(std::string(names[a]), std::string(names[b]));
  }
  return out;
}

}  // namespace

bool in_system_folder(const std::string &path) {
  const std::string_view sys = frame::SYSTEM_FOLDER;
  return path == sys || (path.size() > sys.size() && path.compare(0, sys.size(), sys) == 0 && path[sys.size()] == '/');
}

std::string node_key(std::string_view vault_path) {
  if (const auto slash = vault_path.rfind('/'); slash != std::string_view::npos) vault_path.remove_prefix(slash + 1);
  return std::string(_strip_md(vault_path));
}

std::vector<std::string> link_targets(std::string_view text) {
  std::vector<std::string> out;
  for (const auto &l : vault::read_links(text)) {
    std::string key = _target_key(l.target);
    if (!key.empty()) out.push_back(std::move(key));
  }
  return out;
}

std::string node_group(std::string_view key) {
  // Daily: the first four characters (all of them when fewer) are digits of any script, plus a hyphen.
  if (!key.empty() && key.find('-') != std::string_view::npos) {
    const std::string lower = frame::to_lower(key);
    std::size_t i = 0, count = 0;
    bool digits = true;
    while (i < lower.size() && count < 4) {
      if (!_is_digit(frame::utf8_next(lower, i))) digits = false;
      ++count;
    }
    if (digits) return "daily";
  }
  if (key.starts_with("QUIL")) return "quil";
  if (key.starts_with("OSSEL") || frame::to_lower(key) == "dudozez") return "ossel";
  for (const char *name : kProjectNotes)
    if (key == name) return "project";
  return "misc";
}

Graph build_graph(long max_nodes) { return _build(max_nodes, nullptr).graph; }

notes_print notes_fingerprint(const std::atomic<bool> *cancel) {
  fnv f;
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  notes_print out;
  const auto &root = frame::vault_root();
  f.text(root.native());
  const int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct closer {
    int fd;
    ~closer() {
      if (fd >= 0) ::close(fd);
    }
  } close_dir{dir};
  vault::walk_notes([&](const std::string &path) {
    if (cancel && cancel->load(std::memory_order_relaxed)) throw gathering_cancelled{};
    f.text(path);
    // System notes and conflict copies are never read: only their names count (as shortest paths).
    if (dir < 0 || in_system_folder(path) || vault::is_conflict_copy(path)) return;
    struct stat st {};
    if (::fstatat(dir, path.c_str(), &st, 0) != 0) {
      f.value(-1);
      return;
    }
    f.value(st.st_size);
    f.value(st.st_ino);
    f.value(st.st_mtim.tv_sec);
    f.value(st.st_mtim.tv_nsec);
    f.value(st.st_ctim.tv_sec);
    f.value(st.st_ctim.tv_nsec);
    if (st.st_mtim.tv_sec >= now.tv_sec - 2) out.settled = false;
  });
  out.value = f.h;
  return out;
}

graph_view build_graph_view(long max_nodes, const std::atomic<bool> *cancel) {
  built b = _build(max_nodes, cancel);
  graph_view v{std::move(b.graph), {}};
  // Only the node keys need a path, and they are few: other names are never looked at.
  struct shortest {
    std::size_t length = 0;
    const std::string *path = nullptr;
  };
  std::unordered_map<std::string_view, shortest> best;
  for (const auto &key : v.graph.keys) best.try_emplace(key);
  for (const auto &path : b.all_paths) {
    const std::size_t slash = path.rfind('/');
    const std::string_view file = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    const auto it = best.find(file.substr(0, file.size() - 3));  // the walk only yields names ending in ".md"
    if (it == best.end()) continue;
    const std::size_t length = frame::utf8_length(path);
    if (!it->second.path || length < it->second.length) it->second = {length, &path};
  }
  for (const auto &[key, found] : best)
    if (found.path) v.shortest_path.emplace(std::string(key), *found.path);
  return v;
}

}  // namespace ossel::graph
