// What each note links to, remembered by its path together with its size, inode and change and
// modification times, so building the graph again reads only the notes that changed since.
#pragma once
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace ossel::graph {

// One note's part of the graph.
struct note_links {
  std::size_t position;              // among the notes gathered, in walk order
  std::string path;
  std::string key;                   // the node key of `path`
  std::vector<std::string> targets;  // link targets as written
  std::vector<std::string> aliases;  // from the front matter
};

// Every note outside System that is no conflict copy, in walk order, and the path of every note
// that is no conflict copy (System included). Notes whose size, inode and times are as they were
// at the last gathering are not read again; the rest are read and remembered, except those
// modified in the last two seconds, whose times could still stay the same through another write.
// A note renamed or replaced is read again: the path and the inode are part of what is compared.
// One gathering at a time holds the memory: a later one waits, and one that `yields` (a build in
// the background) stops for it, keeping what it has read. A gathering stopped that way, or by
// `cancel` becoming true, ends with gathering_cancelled.
struct gathered {
  std::vector<note_links> notes;
  std::vector<std::string> all_paths;
};
struct gathering_cancelled {};
gathered gather_links(const std::atomic<bool> *cancel = nullptr, bool yields = false);

// How many notes the memory holds, and forgetting them all (for tests).
std::size_t remembered_notes();
void forget_links();

}  // namespace ossel::graph
