// Folder listings: every folder of the vault, and the immediate children of one folder.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace ossel::vault {

// Vault paths of all folders below the root (dot-folders and their subtrees left out),
// sorted by character code, so "A" comes before "a".
std::vector<std::string> list_folders();

struct folder_entry {
  std::string name;
  std::string kind;  // "folder" or "note"
  double mtime = 0;  // last change, seconds since the epoch: the browser's "recent" order
};

// The children of one folder: "", "." and "/" mean the vault root; other paths resolve inside
// the vault (a BAD_PATH error otherwise). Dot-entries and files not ending in ".md" (any case)
// are left out; folders come first, then notes, each by lower-cased name, ties in listing order.
// A path that names no folder, or one that cannot be listed, gives an empty list.
std::vector<folder_entry> list_folder_contents(std::string_view folder = ".");

// The first tag (without '#') in the opening 8 KiB of a note, as the note reading finds tags,
// empty when there is none or the note cannot be read: the browser's "color" grouping.
std::string first_tag(std::string_view path);

}  // namespace ossel::vault
