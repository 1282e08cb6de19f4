// Keeping links whole when notes move: after a rename or move, every link in the vault that led to
// a moved note is rewritten to name it where it is now.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ossel::vault {

// A note that moved: its vault path before and after.
struct note_move {
  std::string from;
  std::string to;
};

// Call after the moves happened. Every link (embeds and links by path included) that resolved to
// a moved note before and no longer resolves to it now is rewritten to its new name, or to its
// new path where the name alone would lead elsewhere or the link spelled a folder. Only the
// target's bytes change; anchors, display text and everything else stay. Each note is written
// through the vault's write path (so its old text becomes a history version). Returns how many
// notes changed.
std::size_t relink_notes(const std::vector<note_move> &moves);

// relink_notes for one note that went from `from` to `to` (a rename or a move).
std::size_t relink_after_move(std::string_view from, std::string_view to);

}  // namespace ossel::vault
