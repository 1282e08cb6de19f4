// The wiki-link graph of the vault: one node per note name, directed edges for links between
// notes, link counts, trimming to the best-connected notes, and the group of each node.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ossel::graph {

// An immutable snapshot of the graph.
struct Graph {
  std::vector<std::string> keys;                        // node keys in the order first met
  std::unordered_map<std::string, std::string> nodes;   // node key → vault path
  std::unordered_map<std::string, long> degree;         // node key → link count
  std::vector<std::pair<std::string, std::string>> edges;  // (from, to), each pair once
  std::size_t total = 0;                                // nodes before trimming to the best-connected
};

// The graph and, per node key, the shortest vault path with that name (System notes included).
struct graph_view {
  Graph graph;
  std::unordered_map<std::string, std::string> shortest_path;
};

// Builds the graph from the notes on disk, keeping at most `max_nodes` nodes (none below 1).
Graph build_graph(long max_nodes);

// build_graph plus the path each node opens, from one walk of the vault. Notes unchanged since the
// last build are not read again (see link_memory.h). Given `cancel`, it is a build in the background:
// it stops with gathering_cancelled when `cancel` becomes true or a request needs the notes read.
graph_view build_graph_view(long max_nodes, const std::atomic<bool> *cancel = nullptr);

// A fingerprint of everything the graph is built from: the vault folder, every note's path in walk
// order and, for the notes it reads, their size, inode and change and modification times. Equal
// fingerprints mean an equal graph; computing one lists the vault and reads no note.
// `settled` is false while some note was modified in the last two seconds: the file system's clock
// moves in steps of milliseconds, so another write within the same step could leave the fingerprint
// as it is, and a graph built now must not be taken as current later.
struct notes_print {
  std::uint64_t value = 0;
  bool settled = true;
};
notes_print notes_fingerprint(const std::atomic<bool> *cancel = nullptr);

// Node key of a vault path: the last segment without a final ".md" (any letter case).
std::string node_key(std::string_view vault_path);

// Names the wiki links of `text` give as written (last path segment, no ".md"), left to right.
std::vector<std::string> link_targets(std::string_view text);

// The System folder itself or anything below it, letter case kept.
bool in_system_folder(const std::string &path);

// "daily", "quil", "ossel", "project" or "misc".
std::string node_group(std::string_view key);

}  // namespace ossel::graph
