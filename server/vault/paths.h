// Vault paths, the quoted form, and the primitives every vault
// operation rests on: resolution inside the vault, the folder guard, raw read, atomic write.
#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "server/frame/domain_error.h"

namespace ossel::vault {

namespace fs = std::filesystem;

using frame::domain_error;
using frame::fault_kind;

// The bad-path error of a path holding a control character: told apart from other bad paths
// because the routes that name their failure ("bad path: ", "save failed: ") show it bare.
struct control_character_error : domain_error {
  explicit control_character_error(const std::string &text) : domain_error(fault_kind::BAD_PATH, text) {}
};

// A step's failure as the operation made of it reports it, its text after `prefix`: a refusal
// (a bad path, a folder, a note that is not text) stays the refusal it is; anything else is
// the operation's failure (FAILED, shown with its text).
domain_error named_failure(std::string_view prefix, const domain_error &e);

// How a caller-supplied text appears inside messages: 'Notes/a.md', "today's plan.md", 'a\\b.md'.
std::string quoted(std::string_view text);

// True when the text holds a control character (U+0000–U+001F or U+007F).
bool has_control(std::string_view text);

// control_character_error "control character in vault path: <quoted>" when the path holds one.
void refuse_control(std::string_view vault_path);

// Vault path → absolute path inside the vault (lexical containment), or a BAD_PATH error that
// is a refusal (400): empty, outside the vault, a control character, a name longer than 255
// bytes or a path longer than 4,095.
fs::path abs_path(std::string_view vault_path);

// A file or folder name as a new name for something in the vault: BAD_PATH (a refusal) for a
// control character, a "/" or "\", ".", "..", or more than 255 bytes.
void check_name(std::string_view name);

// abs_path's refusals, and IS_A_FOLDER (a refusal) when the path names a folder: for the routes
// and operations that want a note.
void check_note_path(std::string_view vault_path);

// IS_A_FOLDER error (a refusal) when `resolved` is an existing folder.
void guard_not_dir(const fs::path &resolved, std::string_view caller_path);

// Whole text of a file; MISSING when missing, NOT_TEXT for bytes that are not UTF-8,
// SYSTEM on other failures.
std::string read_raw(const fs::path &resolved);

// The file's bytes as they are; MISSING when missing, FOLDER for a folder, SYSTEM on other failures.
std::string read_file_bytes(const fs::path &resolved);

// Atomic, flushed replace through an exclusive ".osseltmp-….tmp" file in the same folder; an
// existing note keeps its mode, a new one gets the usual mode under the umask.
void atomic_write(const fs::path &resolved, std::string_view content);

// True for an existing regular file; BAD_PATH errors propagate.
bool exists(std::string_view vault_path);

// The vault path of an absolute path below the root, with "/" separators.
std::string vault_path_of(const fs::path &resolved);

// Turns a std::filesystem error into the matching kind: MISSING, FOLDER or SYSTEM.
[[noreturn]] void rethrow_fs_error(const fs::filesystem_error &e);
domain_error error_from_errno(int err);

}  // namespace ossel::vault
