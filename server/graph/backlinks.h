// Backlinks: the notes whose wiki links point at a note, read the same way as the link graph.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace ossel::graph {

struct backlink {
  std::string path;  // the linking note
  std::string line;  // its line holding the link, trimmed (long lines cut around the link)
};

// Every line of every note outside System that links to the node key of `vault_path`, in walk
// order and line order; a note's links to its own key do not count, as in the graph.
std::vector<backlink> find_backlinks(std::string_view vault_path);

// The line trimmed; beyond `max_chars` characters, a window of that many around byte `at`,
// with "…" where text was cut.
std::string line_around(std::string_view line, std::size_t at, std::size_t max_chars = 300);

}  // namespace ossel::graph
