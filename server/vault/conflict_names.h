// Conflict copies: the files sync tools write beside a note when two devices changed it at once.
// Known by name alone, so telling a copy from a note costs no read:
//   <stem>.sync-conflict-<YYYYMMDD>-<HHMMSS>-<device>.md     (Syncthing)
//   <stem> (conflicted copy …).md, <stem> (<name>'s conflicted copy …).md   (cloud drives)
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ossel::vault {

// The vault path of the note a copy stands for (same folder, "<stem>.md"), or nullopt when the
// path's file name is no conflict copy's.
std::optional<std::string> conflict_of(std::string_view vault_path);

// True when the path's file name is a conflict copy's.
bool is_conflict_copy(std::string_view vault_path);

struct conflict_copy {
  std::string path;            // vault path of the copy
  std::int64_t modified = 0;   // last change, seconds since the epoch
};

// The conflict copies beside a note (one listing of its folder), oldest name first.
std::vector<conflict_copy> conflict_copies(std::string_view note_path);

}  // namespace ossel::vault
