// Note operations: read, overwrite, upsert-append, exact find-and-replace, insert under a
// heading, delete, move, rename, make a folder, the privacy test, and the attribution line the
// server writes above assistant content. Paths are vault paths; failures are domain_error.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "server/vault/clock.h"
#include "server/vault/history.h"
#include "server/vault/paths.h"

namespace ossel::vault {

// The note's whole text; MISSING when missing, IS_A_FOLDER for a folder.
std::string read_note(std::string_view path);

// A note's text for viewing: its bytes, or, when they are not valid UTF-8, the text with each
// bad byte shown as U+FFFD and `valid` false (that text must never be saved back).
struct note_view {
  std::string text;
  bool valid = true;
};
note_view read_note_for_view(std::string_view path);

// Creates or replaces the note atomically (missing folders are created).
void write_note(std::string_view path, std::string_view content);

// Appends `content` one blank line below the last non-blank line; creates a missing note.
void append_note(std::string_view path, std::string_view content);

// Exact, case-sensitive replacement of `old`; returns the number of replacements.
std::size_t edit_note(std::string_view path, std::string_view old_text, std::string_view new_text,
                      bool replace_all = false);

// Puts `line` directly under the first occurrence of `heading` (or adds the section at the end).
void patch_section(std::string_view path, std::string_view heading, std::string_view line);

// Removes the note; MISSING when it is missing.
void delete_note(std::string_view path);

// Moves a note to another vault path in one step, replacing a note already there.
void move_note(std::string_view source, std::string_view destination);

// Renames a note or folder within its folder; the new vault path, or nullopt when refused.
std::optional<std::string> rename(std::string_view path, std::string_view new_name);

// Creates a folder with its parents; false when refused (blank path, file-system failure).
bool make_folder(std::string_view path);

// True when one of the note's first ten lines marks it private; never true for a missing note.
bool is_private(std::string_view path);

// Lower-case hex SHA-256 of a text (the version tag of conflict-safe saves).
std::string text_sha256(std::string_view text);

// Writes the note only when its current text (a missing note: "") hashes to `base`; otherwise
// writes nothing and returns the current text. The compare and the write share the note's lock.
std::optional<std::string> write_note_if_base(std::string_view path, std::string_view content, std::string_view base);

// Attribution stamp: "2026-05-24 4:49 PM".
std::string format_attribution_stamp(const local_time &t = local_now());

// Attribution line: "**[[OSSEL]] · 2026-05-24 4:49 PM**".
std::string attribution_line(const local_time &t = local_now());

// The block the assistant's writers add: attribution line, "\n", content, "\n".
std::string attributed_block(std::string_view content, const local_time &t = local_now());

}  // namespace ossel::vault
