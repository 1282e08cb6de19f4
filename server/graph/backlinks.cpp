/*
 * Finds the notes that link to a given note and quotes each linking line. Notes are scanned on
 * several workers, each keeping its aliases and, per line holding links, the line, its first
 * link's offset and the targets as written. Only after every note's name and aliases are
 * registered with one resolver are targets resolved, so a link may name a note scanned later.
 */
#include "server/graph/backlinks.h"

#include <algorithm>
#include <utility>

#include "server/frame/text.h"
#include "server/graph/graph_data.h"
#include "server/vault/conflict_names.h"
#include "server/vault/front_matter.h"
#include "server/vault/note_index.h"
#include "server/vault/walk.h"

namespace ossel::graph {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so stepping back over them lands on a
// character's first byte.
bool _continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string line_around(std::string_view line, std::size_t at, std::size_t max_chars) {
  const std::string_view trimmed = frame::trim(line);
  if (frame::utf8_length(trimmed) <= max_chars) return std::string(trimmed);
  // Byte positions are close enough for a window: step back half the budget, then onto a character start.
  const std::size_t lead = static_cast<std::size_t>(trimmed.data() - line.data());
  at = at > lead ? at - lead : 0;
  std::size_t begin = at > max_chars / 2 ? at - max_chars / 2 : 0;
  while (begin > 0 && _continuation(trimmed[begin])) --begin;
  // The end is counted in characters from begin, so the window holds max_chars characters; when
  // fewer remain it ends at the text's end.
  const std::size_t end_off = frame::utf8_offset(trimmed.substr(begin), max_chars);
  const std::size_t end = begin + end_off;
  std::string out = begin > 0 ? "\u2026" : "";
  out.append(frame::trim(trimmed.substr(begin, end - begin)));
  if (end < trimmed.size()) out += "\u2026";
  return out;
}

std::vector<backlink> find_backlinks(std::string_view vault_path) {
  const std::string key = node_key(frame::trim(vault_path));
  // Each linking line of each note, with the targets its links name; they are resolved once every
  // note's name and aliases are known.
  struct line_links {
    std::string line;
    std::size_t at;  // the first link's offset in the line
    std::vector<std::string> targets;
  };
  struct note_lines {
    std::size_t position;
    std::string path;
    std::vector<std::string> aliases;
    std::vector<line_links> lines;
  };
  // One list per worker, so scan callbacks never share a vector; the positions sort the notes back
  // into walk order afterwards.
  std::vector<std::vector<note_lines>> per_worker(vault::SCAN_THREADS);
  vault::scan_notes([](const std::string &path) { return !in_system_folder(path) && !vault::is_conflict_copy(path); },
                     [&](unsigned worker, std::size_t position, const std::string &path, std::string_view text) {
                       note_lines n{position, path, vault::front_matter_aliases(text), {}};
                       std::size_t line_begin = std::string_view::npos;
                       for (const auto &l : vault::read_links(text)) {
                         // A link at or past the current line's end opens a new line entry, while
                         // later links on the same line only add targets; this relies on links
                         // arriving left to right, and the npos test keeps back() off an empty
                         // list.
                         if (line_begin == std::string_view::npos || l.begin >= line_begin + n.lines.back().line.size()) {
                           // A link at offset 0 has no earlier newline to search for.
                           const std::size_t nl = l.begin == 0 ? std::string_view::npos : text.rfind('\n', l.begin - 1);
                           line_begin = nl == std::string_view::npos ? 0 : nl + 1;
                           std::size_t end = text.find('\n', l.begin);
                           if (end == std::string_view::npos) end = text.size();
                           n.lines.push_back({std::string(text.substr(line_begin, end - line_begin)), l.begin - line_begin, {}});
                         }
                         n.lines.back().targets.emplace_back(l.target);
                       }
                       per_worker[worker].push_back(std::move(n));
                     });
  std::vector<note_lines> notes;
  for (auto &w : per_worker) notes.insert(notes.end(), std::make_move_iterator(w.begin()), std::make_move_iterator(w.end()));
  std::sort(notes.begin(), notes.end(), [](const note_lines &a, const note_lines &b) { return a.position < b.position; });
  vault::link_resolver resolver;
  for (const auto &n : notes) resolver.add_note(n.path, n.aliases);
  // Whether a target names the note, read as the graph reads it (a missing note by its name).
  auto names_key = [&](const std::string &target) {
    const auto path = resolver.resolve(target);
    return (path ? node_key(*path) : node_key(target)) == key;
  };
  std::vector<backlink> out;
  for (const auto &n : notes) {
    if (node_key(n.path) == key) continue;  // self-links count for nothing
    for (const auto &l : n.lines)
      if (std::any_of(l.targets.begin(), l.targets.end(), names_key))
        out.push_back({n.path, line_around(l.line, l.at)});
  }
  return out;
}

}  // namespace ossel::graph
