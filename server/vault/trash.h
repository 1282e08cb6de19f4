// The trash: deleted notes and folders are moved into <data folder>/trash/<id>/ beside a small
// metadata file, so a delete can be undone until the item expires or the trash is emptied.
// Each item folder holds "item" (the note or folder as it was) and "meta" (lines "path …",
// "kind note|folder", "deleted_at <seconds>", "size <bytes>", "seq <n>") and "modes" (one
// "<octal> <relative path>" line per entry: the item waits in the trash with folders 0700 and
// files 0600, and gets its own modes back on restore).
// Across file systems a move copies, checks the copy, then removes the originals; whatever cannot
// be removed stays in the vault and the whole copy stays in the trash, so nothing has one copy
// that is then deleted.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "server/vault/paths.h"

namespace ossel::vault {

namespace fs = std::filesystem;

struct trash_item {
  std::string id;
  std::string path;  // vault path it had
  std::string kind;  // "note" or "folder"
  std::int64_t deleted_at = 0;  // seconds since the epoch
  std::uint64_t size = 0;       // bytes of the note, or of every file in the folder
  std::uint64_t seq = 0;        // order of deletion: ties within one second go by this
};

// Turns the trash on for the whole process; items older than `keep_days` expire. `copy_always`
// makes every move copy, check and remove as a move across file systems does (tests use it).
void enable_trash(const fs::path &folder, int keep_days = 30, bool copy_always = false);
void disable_trash();

// A move into the trash whose copy is whole but whose originals could not all be removed: the
// vault paths in `left_in_vault` are still there, and item `trash_id` holds everything.
struct partial_removal_error : domain_error {
  std::string trash_id;
  std::vector<std::string> left_in_vault;
  partial_removal_error(const std::string &text, std::string id, std::vector<std::string> left)
      : domain_error(fault_kind::FAILED, text), trash_id(std::move(id)),
        left_in_vault(std::move(left)) {}
};

// Moves the note or folder at `resolved` into the trash; false (nothing done) when the trash is
// off. MISSING when nothing is there; SYSTEM when nothing could be moved (the item stays where
// it was and the trash keeps nothing of it); partial_removal_error when only part of a folder
// could be removed.
bool move_to_trash(const fs::path &resolved, std::string_view kind);

// A folder's removal: into the trash when it is on, else removed for good. partial_removal_error
// passes through; other failures land in `ec`.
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
