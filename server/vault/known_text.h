// What the server knows of each note's text: its SHA-256 as last read or written, kept in memory
// beside the identity its file had then. While the file keeps that identity its text is known, so
// a conditional save or a version tag needs neither a reading nor a hash of the note. Also the
// note operations that use it.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "server/vault/stable_read.h"

namespace ossel::vault {

// The hash remembered for the file at `resolved` while it has identity `id`; nothing when none is
// remembered, the file changed since, or the hash was taken so soon after the file's last change
// that a later change could have kept its identity.
std::optional<std::string> known_text_hash(const std::filesystem::path &resolved, const file_identity &id);

// Remembers `hash` as the hash of the text the file at `resolved` holds while it has identity `id`,
// as seen at `seen_at` (system clock, nanoseconds; no later than the look that found `id`). Only
// for text that is valid UTF-8: a known hash vouches for that too.
void remember_text_hash(const std::filesystem::path &resolved, const file_identity &id, std::string hash,
                        std::int64_t seen_at);

// The hash of a reading's text (valid UTF-8): the remembered one, else computed, and remembered
// when the reading was settled.
std::string text_hash_of_reading(const std::filesystem::path &resolved, const stable_reading &r);

// A note's text for viewing (as read_note_for_view gives it) and the SHA-256 of that text.
struct hashed_view {
  std::string text;
  bool valid = true;
  std::string hash;
};
hashed_view read_note_with_hash(std::string_view path);

// The note's current text as a conditional save found it, and that text's SHA-256.
struct current_text {
  std::string text;
  std::string hash;
};

// write_note_if_base returning the current text with its hash. While the note is as the server
// last read or wrote it, the compare needs neither a reading nor a hash of the note: only a 409
// reads it, for its text.
std::optional<current_text> write_note_if_hash(std::string_view path, std::string_view content, std::string_view base);

// NOT_TEXT (as a read of the note gives it) when the note on disk is not valid UTF-8,
// read only when its text is not known; a missing note passes.
void check_note_text_valid(std::string_view path);

// ---- hooks of the save path ----

// _atomic_write with the SHA-256 of `content` worked out once by the caller.
void atomic_write_hashed(const std::filesystem::path &resolved, std::string_view content, std::string_view content_hash);

// _with_history with the SHA-256 of `next` worked out once by the caller.
void write_with_history_hashed(const std::filesystem::path &resolved, std::string_view next, std::string_view next_hash,
                          const std::function<void()> &write);

// NOT_TEXT, as read_raw raises it, when `text` read from `resolved` is not valid UTF-8.
void require_utf8(const std::filesystem::path &resolved, std::string_view text);

}  // namespace ossel::vault
