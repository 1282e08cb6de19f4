// The note walk: top-down, a folder's files first (in the file system's listing order), then its
// subfolders; dot-folders are never entered; only names ending in ".md" (case-sensitive) count.
// Nothing is cached: every call walks and reads the vault as it is on disk at that moment.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ossel::vault {

// Calls `fn` with the vault path of every note, in walk order; no file is read.
void walk_notes(const std::function<void(const std::string &vault_path)> &fn);

// Vault paths of all notes, in walk order.
std::vector<std::string> list_notes();

// Number of notes (the /health count).
std::size_t count_notes();

// Calls `fn` with (vault path, text) for every readable note in walk order, one note at a time.
// Unreadable and non-UTF-8 files are skipped. `text` is only valid during the call.
void for_each_note(const std::function<void(const std::string &vault_path, std::string_view text)> &fn);

// How many threads a whole-vault scan uses.
inline constexpr unsigned SCAN_THREADS = 2;

// The parallel form of for_each_note for whole-vault scans: notes whose path passes `keep` are
// read on SCAN_THREADS threads, each with its own reused buffer, and `fn` runs on those threads
// with the worker number (< SCAN_THREADS), the note's position in the walk, its path and text.
// `fn` must only touch per-worker state; callers merge by position to get walk order back.
// An exception thrown by `fn` stops the scan and is rethrown to the caller.
void scan_notes(const std::function<bool(const std::string &vault_path)> &keep,
                 const std::function<void(unsigned worker, std::size_t position, const std::string &vault_path,
                                          std::string_view text)> &fn);

// True for paths in the System subtree ("System/" at the start, any letter case).
bool in_system_folder(std::string_view vault_path);

}  // namespace ossel::vault
