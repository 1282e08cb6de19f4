#include "server/vault/note_ops.h"

#include <cctype>
#include <filesystem>
#include <optional>

#include "server/frame/file_lock.h"
#include "server/frame/pattern.h"
#include "server/frame/text.h"
#include "server/vault/front_matter.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"
#include "server/vault/trash.h"

namespace ossel::vault {

namespace {

// The line end a note already uses (its first), for lines written into it.
std::string line_end_of(std::string_view text) {
  const std::size_t nl = text.find('\n');
  return nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

// A header row as this system writes it: a key of letters, digits or underscores, blanks, a colon.
// Prose such as "Note: read this" or a URL has no blank before its colon and is never a row.
bool is_header_row(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_')) ++i;
  if (i == 0) return false;
  const std::size_t key_end = i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i > key_end && i < line.size() && line[i] == ':';
}

// Where the note's header rows end (after the last row's line end): the rows must run from the
// top to a blank line or to the end of the note; anything else is body and the note has no header.
std::optional<std::size_t> header_rows_end(std::string_view text) {
  std::size_t at = 0;
  std::optional<std::size_t> end;
  while (at < text.size()) {
    const std::size_t nl = text.find('\n', at);
    const std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    const std::string_view line = text.substr(at, (nl == std::string_view::npos ? text.size() : nl) - at);
    if (frame::trim(line).empty()) return end;
    if (!is_header_row(frame::trim_right(line))) return std::nullopt;
    end = next;
    at = next;
  }
  return end;
}

}  // namespace

std::optional<current_text> save_note(std::string_view path, std::string_view content,
                                      const std::optional<std::string> &base) {
  try {
    if (base) return write_note_if_hash(path, content, *base);
    // A note that is not valid UTF-8 was shown with U+FFFD for its bad bytes: saving that text
    // would lose them. Reading it refuses it (a note whose text is known is valid).
    if (exists(path)) check_note_text_valid(path);
    write_note(path, content);
    return std::nullopt;
  } catch (const control_character_error &) {
    throw;
  } catch (const domain_error &e) {
    if (e.fault == fault_kind::NOT_TEXT) throw;
    throw named_failure("save failed: ", e);
  }
}

bool remove_note(std::string_view path) {
  check_note_path(path);
  if (!exists(path)) return false;
  try {
    delete_note(path);
  } catch (const domain_error &e) {
    // Removed by someone else in between: already gone is not an error.
    if (e.fault == fault_kind::MISSING) return false;
    throw named_failure("delete failed: ", e);
  }
  return true;
}

bool delete_folder(std::string_view path) {
  fs::path p;
  try {
    p = abs_path(path);
  } catch (const domain_error &e) {
    throw frame::prefixed("bad path: ", e);
  }
  if (p == abs_path(".")) throw domain_error(fault_kind::BAD_INPUT, "the vault folder itself cannot be deleted");
  std::error_code ec;
  const auto st = fs::symlink_status(p, ec);
  // A link to a folder is removed as the link it is; remove_all never follows links inside
  // the folder, so nothing outside the vault is touched through one.
  const bool link_to_folder = fs::is_symlink(st) && fs::is_directory(fs::status(p, ec));
  if (!fs::is_directory(st) && !link_to_folder) return false;
  if (link_to_folder) fs::remove(p, ec);
  else remove_folder_tree(p, ec);  // into the trash, restorable
  if (ec) throw domain_error(fault_kind::FAILED, "delete failed: " + ec.message());
  return true;
}

std::string rename_note(std::string_view path, std::string_view new_name) {
  const std::string name(frame::trim(new_name));
  if (name.empty()) throw domain_error(fault_kind::BAD_INPUT, "empty name");
  std::optional<std::string> renamed;
  bool found = false;
  try {
    // The new name passes the rules every path does: a NUL would cut it short at the system call.
    check_name(new_name);
    check_note_path(path);
    found = exists(path);
    if (found) renamed = rename(path, name);
  } catch (const domain_error &e) {
    // Whatever stops the rename is the request's to mend, even a failure the system reports.
    throw domain_error(fault_kind::BAD_INPUT, std::string("rename failed: ") + e.what());
  }
  if (!found) throw domain_error(fault_kind::NOT_FOUND, "not found: " + std::string(path));
  if (!renamed) throw domain_error(fault_kind::BAD_INPUT, "rename refused");
  return *renamed;
}

void set_privacy(std::string_view path, std::string_view value) {
  if (value != "locked" && value != "sharable")
    throw domain_error(fault_kind::BAD_INPUT, "value must be 'locked' or 'sharable'");
  check_note_path(path);
  if (!exists(path)) throw domain_error(fault_kind::NOT_FOUND, "note not found: " + std::string(path));
  // Read, change and write under the note's lock so no other writer's change is lost.
  frame::file_lock lock(abs_path(path));
  write_note(path, with_privacy(read_note(path), value));
}

std::string with_privacy(std::string_view text, std::string_view value) {
  // Front matter holds the note's header keys: the line goes into it, never above it.
  if (auto written = with_front_matter_key(text, "privacy", value)) return std::move(*written);
  const std::string line = "privacy : " + std::string(value);
  static const frame::pattern existing(R"(^privacy[^\S\n]*:[^\S\n]*(?:locked|sharable) *$)", "m");
  if (auto m = existing.search(text)) {
    std::string out(text.substr(0, m->begin()));
    out += line;
    out.append(text.substr(m->end()));
    return out;
  }
  const std::string eol = line_end_of(text);
  std::string out;
  if (const auto end = header_rows_end(text)) {
    // Below the last row; a last row without a line end gets one, and the note still ends as it did.
    if (*end == text.size() && text.back() != '\n') return std::string(text) + eol + line;
    out.append(text.substr(0, *end));
    out += line;
    out += eol;
    out.append(text.substr(*end));
    return out;
  }
  // No header: the line and a blank line go on top, so the note reads as having one.
  out = line + eol;
  if (!text.empty()) out += eol;
  out.append(text);
  return out;
}

}  // namespace ossel::vault
