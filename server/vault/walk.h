// The note walk: top-down, a folder's files first (in the file system's listing order), then its
// subfolders; dot-folders are never entered; only names ending in ".md" (case-sensitive) count.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace ossel::vault {

// Calls `fn` with the vault path of every note, in walk order; no file is read.
void walk_notes(const std::function<void(const std::string &vault_path)> &fn);

// Vault paths of all notes, in walk order.
std::vector<std::string> list_notes();

// Number of notes (the /health count).
std::size_t count_notes();

}  // namespace ossel::vault
