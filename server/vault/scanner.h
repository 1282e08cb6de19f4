// The note scanner: which notes the user changed lately (from the activity log) and which lines
// each gained since the assistant last saw it (against a snapshot kept outside the vault, in
// <data>/note_snapshots).
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/vault/clock.h"

namespace ossel::vault {

// "Research/Flow.md" → "Research_Flow.md.cc9e6311.snap": the path made safe, plus the first 8 hex
// digits of its SHA-1 so that paths made equal by the first step stay apart.
std::string snapshot_file_name(std::string_view vault_path);
std::filesystem::path snapshot_path(std::string_view vault_path);

// The note's text as last seen, or "" (no snapshot, or it cannot be read).
std::string read_snapshot(std::string_view vault_path);

// Replaces the snapshot; failures are ignored (the snapshot is a cache, not a record).
void write_snapshot(std::string_view vault_path, std::string_view text) noexcept;

// Non-blank lines of the note (trailing white space removed) that the snapshot does not hold, in
// note order. Without `current` the note is read: missing, folder or unreadable gives none; a
// path leaving the vault throws BAD_PATH.
std::vector<std::string> new_lines(std::string_view vault_path, std::optional<std::string_view> current = std::nullopt);

// A note and the moment of its latest recorded change.
struct recent_entry {
  std::string path;
  local_time when;
};

// Notes edited, appended to, created, renamed or moved within `window` before `now`, from the
// activity logs of now's day and the day before; newest first, each path once.
std::vector<recent_entry> recently_edited_notes(std::chrono::minutes window = std::chrono::hours(24),
                                                const local_time &now = local_now());

// The recent-changes section of the assistant's per-turn context: the lines added to notes edited
// in the last 2 hours (at most 20 per note, 1500 characters in all), or "" when there are none.
// Each note shown gets its snapshot refreshed, so the next turn offers only newer lines.
std::string recent_changes_section(const std::optional<std::string> &active_note_path,
                                   const local_time &now = local_now());

}  // namespace ossel::vault
