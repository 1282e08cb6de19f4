#include "server/graph/backlinks.h"

#include <algorithm>
#include <utility>

#include "server/frame/text.h"
#include "server/graph/graph_data.h"
#include "server/vault/conflict_names.h"
#include "server/vault/walk.h"

namespace ossel::graph {

namespace {

bool _continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string _line_around(std::string_view line, std::size_t at, std::size_t max_chars) {
  const std::string_view trimmed = frame::trim(line);
  if (frame::utf8_length(trimmed) <= max_chars) return std::string(trimmed);
  // Byte positions are close enough for a window: step back half the budget, then onto a character start.
  const std::size_t lead = static_cast<std::size_t>(trimmed.data() - line.data());
  at = at > lead ? at - lead : 0;
  std::size_t begin = at > max_chars / 2 ? at - max_chars / 2 : 0;
  while (begin > 0 && _continuation(trimmed[begin])) --begin;
  const std::size_t end_off = frame::utf8_offset(trimmed.substr(begin), max_chars);
  const std::size_t end = begin + end_off;
  std::string out = begin > 0 ? "\u2026" : "";
  out.append(frame::trim(trimmed.substr(begin, end - begin)));
  if (end < trimmed.size()) out += "\u2026";
  return out;
}

std::vector<backlink> find_backlinks(std::string_view vault_path) {
  const std::string key = _basename(frame::trim(vault_path));
  struct hit {
    std::size_t position;
    backlink link;
  };
  std::vector<std::vector<hit>> per_worker(vault::SCAN_THREADS);
  vault::scan_notes([](const std::string &path) { return !_is_system(path) && !vault::is_conflict_copy(path); },
                     [&](unsigned worker, std::size_t position, const std::string &path, std::string_view text) {
                       const std::string own = _basename(path);
                       if (own == key) return;  // self-links count for nothing
                       // Links never span lines: only lines holding "[[" are read.
                       for (std::size_t at = text.find("[["); at != std::string_view::npos;) {
                         const std::size_t nl = text.rfind('\n', at);
                         const std::size_t begin = nl == std::string_view::npos ? 0 : nl + 1;
                         std::size_t end = text.find('\n', at);
                         if (end == std::string_view::npos) end = text.size();
                         const std::string_view line = text.substr(begin, end - begin);
                         const auto targets = _link_targets(line);
                         if (std::find(targets.begin(), targets.end(), key) != targets.end())
                           per_worker[worker].push_back({position, {path, _line_around(line, at - begin)}});
                         at = end < text.size() ? text.find("[[", end) : std::string_view::npos;
                       }
                     });
  std::vector<hit> all;
  for (auto &w : per_worker) all.insert(all.end(), std::make_move_iterator(w.begin()), std::make_move_iterator(w.end()));
  std::stable_sort(all.begin(), all.end(), [](const hit &a, const hit &b) { return a.position < b.position; });
  std::vector<backlink> out;
  out.reserve(all.size());
  for (auto &h : all) out.push_back(std::move(h.link));
  return out;
}

}  // namespace ossel::graph
