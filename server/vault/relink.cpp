#include "server/vault/relink.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "server/frame/file_lock.h"
#include "server/frame/text.h"
#include "server/vault/front_matter.h"
#include "server/vault/note_index.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"
#include "server/vault/walk.h"

namespace ossel::vault {

namespace {

std::string _normal(std::string_view path) {
  std::string p(frame::trim(path));
  std::replace(p.begin(), p.end(), '\\', '/');
  while (p.starts_with("./")) p.erase(0, 2);
  while (p.starts_with('/')) p.erase(0, 1);
  while (p.ends_with('/')) p.pop_back();
  return p;
}

std::string_view _without_md(std::string_view p) {
  if (frame::ends_with_icase_ascii(p, ".md")) p.remove_suffix(3);
  return p;
}

// The vault as it was before the moves and as it is now, for resolving one target both ways.
struct two_resolvers {
  link_resolver before, after;
  std::unordered_map<std::string, std::string> moved_to;  // old path → new path
};

// What a link target should now read, or nullopt when it needs no change.
std::optional<std::string> _new_target(const two_resolvers &r, std::string_view target) {
  const auto was = r.before.resolve(target);
  if (!was) return std::nullopt;
  const auto moved = r.moved_to.find(*was);
  if (moved == r.moved_to.end()) return std::nullopt;
  const std::string &now = moved->second;
  // Still leads there: a bare name after a move, or a path that still spells the note's.
  const bool spelled = target.find('/') != std::string_view::npos;
  if (spelled ? path_spells(now, target) : r.after.resolve(target) == now) return std::nullopt;
  const bool with_md = frame::ends_with_icase_ascii(target, ".md");
  const std::string_view stem = _without_md(now);
  std::string name(stem.substr(stem.rfind('/') == std::string_view::npos ? 0 : stem.rfind('/') + 1));
  if (with_md) name += ".md";
  if (!spelled && r.after.resolve(name) == now) return name;
  std::string path(stem);
  if (with_md) path += ".md";
  return path;
}

// The text with each link to a moved note renamed, or nullopt when none needs it.
std::optional<std::string> _relinked(const two_resolvers &r, std::string_view text) {
  std::string out;
  std::size_t from = 0;
  for (const auto &l : read_links(text)) {
    const auto target = _new_target(r, l.target);
    if (!target) continue;
    out.append(text.substr(from, l.target_begin - from));
    out += *target;
    from = l.target_begin + l.target.size();
  }
  if (from == 0) return std::nullopt;
  out.append(text.substr(from));
  return out;
}

}  // namespace

std::size_t relink_notes(const std::vector<note_move> &moves) {
  two_resolvers r;
  std::unordered_map<std::string, std::string> came_from;  // new path → old path
  for (const auto &m : moves) {
    const std::string from = _normal(m.from), to = _normal(m.to);
    if (from == to) continue;
    r.moved_to[from] = to;
    came_from[to] = from;
  }
  if (came_from.empty()) return 0;

  struct seen_note {
    std::size_t position;
    std::string path;
    std::vector<std::string> aliases;
    bool links;  // holds at least one link
  };
  std::vector<std::vector<seen_note>> per_worker(SCAN_THREADS);
  scan_notes([](const std::string &) { return true; },
             [&](unsigned worker, std::size_t position, const std::string &path, std::string_view text) {
               per_worker[worker].push_back(
                   {position, path, front_matter_aliases(text), text.find("[[") != std::string_view::npos});
             });
  std::vector<seen_note> notes;
  for (auto &w : per_worker) notes.insert(notes.end(), std::make_move_iterator(w.begin()), std::make_move_iterator(w.end()));
  std::sort(notes.begin(), notes.end(), [](const seen_note &a, const seen_note &b) { return a.position < b.position; });
  for (const auto &n : notes) {
    const auto old = came_from.find(n.path);
    r.before.add_note(old == came_from.end() ? n.path : old->second, n.aliases);
    r.after.add_note(n.path, n.aliases);
  }

  std::size_t changed = 0;
  for (const auto &n : notes) {
    if (!n.links) continue;
    // Read again under the note's lock, so an edit saved since the scan is kept.
    frame::file_lock lock(abs_path(n.path));
    std::string text;
    try {
      text = read_note(n.path);
    } catch (const domain_error &e) {
      if (e.fault == fault_kind::MISSING) continue;  // removed meanwhile
      throw;
    }
    if (auto next = _relinked(r, text)) {
      write_note(n.path, *next);
      ++changed;
    }
  }
  return changed;
}

std::size_t relink_after_move(std::string_view from, std::string_view to) {
  return relink_notes({{std::string(from), std::string(to)}});
}

}  // namespace ossel::vault
