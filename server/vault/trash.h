// The trash: deleted notes and folders are moved into <data folder>/trash/<id>/ beside a small
// metadata file, so a delete can be undone until the item expires or the trash is emptied.
// Each item folder holds "item" (the note or folder as it was) and "meta" (lines "path …",
// "kind note|folder", "deleted_at <seconds>", "size <bytes>").
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ossel::vault {

namespace fs = std::filesystem;

struct trash_item {
  std::string id;
  std::string path;  // vault path it had
  std::string kind;  // "note" or "folder"
  std::int64_t deleted_at = 0;  // seconds since the epoch
  std::uint64_t size = 0;       // bytes of the note, or of every file in the folder
};

// Turns the trash on for the whole process; items older than `keep_days` expire.
void enable_trash(const fs::path &folder, int keep_days = 30);
void disable_trash();

// Moves the note or folder at `resolved` into the trash; false (nothing done) when the trash is
// off. NOT_FOUND when nothing is there; SYSTEM on other failures (the item stays where it was).
bool move_to_trash(const fs::path &resolved, std::string_view kind);

// A folder's removal: into the trash when it is on, else removed for good.
void remove_folder_tree(const fs::path &resolved, std::error_code &ec);

// Items newest first, after removing the expired ones.
std::vector<trash_item> list_trash();

// Puts an item back at its path, or at a free name beside it ("name 2.md", "folder 2"); the
// vault path it now has, or nullopt for an unknown id.
std::optional<std::string> restore_from_trash(std::string_view id);

// Removes every item; how many there were.
std::size_t empty_trash();

// Removes the items older than the keep period; how many.
std::size_t expire_trash();

}  // namespace ossel::vault
