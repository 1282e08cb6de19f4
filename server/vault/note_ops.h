// Note and folder operations shared by routes and tools; each throws a domain_error whose kind
// and text the caller passes on as they are.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "server/vault/known_text.h"

namespace ossel::vault {

// Writes the note; with `base`, only while its text (missing: "") hashes to it, else returns the
// current text with its hash and writes nothing. FAILED "save failed: <error>".
std::optional<current_text> save_note(std::string_view path, std::string_view content,
                                      const std::optional<std::string> &base = std::nullopt);

// Deletes the note; false when it was not there. FAILED "delete failed: <error>".
bool remove_note(std::string_view path);

// Deletes a folder and its content (a link to a folder as the link, so nothing outside the vault
// is touched); false when none is there. BAD_INPUT "bad path: <error>" or for the vault root.
bool delete_folder(std::string_view path);

// Renames a note within its folder; its new path. BAD_INPUT "empty name", "rename failed: <error>",
// "rename refused"; NOT_FOUND "not found: <path>".
std::string rename_note(std::string_view path, std::string_view new_name);

// Sets the note's privacy line to "locked" or "sharable" under its lock; NOT_FOUND "note not found: <path>".
void set_privacy(std::string_view path, std::string_view value);

// The text with "privacy : <value>": an existing privacy line is replaced, else the line ends the
// "key : value" header, or starts one (with its blank line) when the note has none; front matter
// gets "privacy: <value>" inside its block instead. Every other byte stays; new lines take the
// note's own line end.
std::string with_privacy(std::string_view text, std::string_view value);

}  // namespace ossel::vault
