/*
 * Turns caller-supplied vault paths into absolute paths held inside the vault root, renders caller
 * text for messages, and maps file-system failures onto domain_error kinds. abs_path is the gate:
 * it trims, refuses control characters and over-long names, turns "\" into "/", joins to the root
 * and checks containment lexically; guard_not_dir and check_note_path add the folder refusal on
 * top. Reads pass through read_file_bytes, a stable reading, and read_raw adds the UTF-8 check.
 * Writes pass through atomic_write_hashed, which runs the atomic replace inside the history
 * keeper. vault_path_of turns a resolved path back into the form shown in messages.
 */
#include "server/vault/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/frame/app_paths.h"
#include "server/frame/atomic_file.h"
#include "server/frame/text.h"
#include "server/vault/history.h"
#include "server/vault/known_text.h"
#include "server/vault/notes.h"
#include "server/vault/stable_read.h"

namespace ossel::vault {

namespace {

bool _printable(char32_t cp) {
  // Control characters, the C1 range and separators other than the plain space are escaped.
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
  // The soft hyphen, the line and paragraph separators and the byte-order mark are escaped as
  // well.
  if (cp == 0xAD || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if (cp == 0xFFFD) return true;
  return true;
}

// Fixed-width lower-case hex, filled from the right one nibble at a time; _hex(0x1F, 4) gives
// "001f", and bits above the width are dropped.
std::string _hex(unsigned v, int width) {
  static const char *h = "0123456789abcdef";
  std::string s(width, '0');
  for (int i = width - 1; i >= 0; --i, v >>= 4) s[i] = h[v & 15];
  return s;
}

}  // namespace

std::string quoted(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  // Double quotes only when the text holds a single quote and no double quote, so "today's
  // plan.md" needs no escape; otherwise single quotes are used and any inner single quote is
  // escaped.
  const char q = (has_single && !has_double) ? '"' : '\'';
  std::string out(1, q);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t cp = frame::utf8_next(text, i);
    // A U+FFFD that consumed a single byte stands for an invalid byte, shown by its value (0xFF
    // becomes \xff); a real encoded U+FFFD is three bytes and is copied.
    if (cp == 0xFFFD && i - start == 1) {
      out += "\\x" + _hex(static_cast<unsigned char>(text[start]), 2);
      continue;
    }
    if (cp == '\\') out += "\\\\";
    else if (cp == static_cast<char32_t>(q)) (out += '\\') += q;
    else if (cp == '\t') out += "\\t";
    else if (cp == '\n') out += "\\n";
    else if (cp == '\r') out += "\\r";
    else if (!_printable(cp)) {
      if (cp < 0x100) out += "\\x" + _hex(cp, 2);
      else if (cp < 0x10000) out += "\\u" + _hex(cp, 4);
      else out += "\\U" + _hex(cp, 8);
    } else {
      // Printable characters keep their original bytes.
      out.append(text.substr(start, i - start));
    }
  }
  out += q;
  return out;
}

// Tests single bytes, so C1 controls encoded in UTF-8 are not counted here.
bool has_control(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

void refuse_control(std::string_view vault_path) {
  // A NUL would end the name at the system call while the containment check saw the whole text
  // (so "%00" once named the vault root); no other control character belongs in a name either.
  if (has_control(vault_path))
    throw control_character_error("control character in vault path: " + quoted(vault_path));
}

namespace {

// Longest name and path the file systems in use take (NAME_MAX, PATH_MAX - 1).
constexpr std::size_t NAME_MAX_BYTES = 255;
constexpr std::size_t PATH_MAX_BYTES = 4095;

[[noreturn]] void _refuse(const std::string &text) { throw domain_error(fault_kind::BAD_PATH, text); }

}  // namespace

void check_name(std::string_view name) {
  refuse_control(name);
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
    _refuse("a name cannot hold a folder: " + quoted(name));
  if (name == "." || name == "..") _refuse("not a name: " + quoted(name));
  if (name.size() > NAME_MAX_BYTES) _refuse("name too long (over 255 bytes): " + quoted(name));
}

fs::path abs_path(std::string_view vault_path) {
  const std::string_view trimmed = frame::trim(vault_path);
  if (trimmed.empty()) _refuse("empty vault path");
  refuse_control(vault_path);
  if (trimmed.size() > PATH_MAX_BYTES) _refuse("path too long (over 4095 bytes): " + quoted(vault_path));
  // Each component between separators is measured; the loop runs until at passes the end, so the
  // last component is checked too ("a/b" checks "a", then "b").
  for (std::size_t at = 0; at <= trimmed.size();) {
    std::size_t end = trimmed.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = trimmed.size();
    if (end - at > NAME_MAX_BYTES) _refuse("name too long (over 255 bytes): " + quoted(vault_path));
    at = end + 1;
  }
  std::string p(trimmed);
  for (auto &c : p)
    if (c == '\\') c = '/';
  // The root is normalised and loses trailing slashes so the prefix test below compares like
  // forms.
  const fs::path root = fs::absolute(frame::vault_root()).lexically_normal();
  std::string root_s = root.string();
  while (root_s.size() > 1 && root_s.back() == '/') root_s.pop_back();
  const fs::path rel(p);
  // An absolute caller path is taken as it stands and must still land inside the root.
  fs::path joined = rel.is_absolute() ? rel : fs::path(root_s) / rel;
  std::string result = joined.lexically_normal().string();
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  // The prefix must end at a "/" boundary, so "/vault2/x" is not inside "/vault"; a root of "/"
  // holds every path. Links are not followed.
  const bool inside = result == root_s || (result.size() > root_s.size() && result.compare(0, root_s.size(), root_s) == 0 &&
                                           (root_s == "/" || result[root_s.size()] == '/'));
  if (!inside) _refuse("path escapes the vault: " + quoted(vault_path));
  return fs::path(result);
}

void check_note_path(std::string_view vault_path) { guard_not_dir(abs_path(vault_path), vault_path); }

void guard_not_dir(const fs::path &resolved, std::string_view caller_path) {
  std::error_code ec;
  // is_directory follows links, so a link to a folder is refused too; a stat error counts as not a
  // folder.
  if (fs::is_directory(resolved, ec))
    throw domain_error(fault_kind::IS_A_FOLDER, quoted(caller_path) + " is a folder, not a note");
}

// With prefix "save failed: ", a SYSTEM "No space left on device" becomes FAILED "save failed: No
// space left on device".
domain_error named_failure(std::string_view prefix, const domain_error &e) {
  switch (e.fault) {
    case fault_kind::BAD_PATH:
    case fault_kind::IS_A_FOLDER:
    case fault_kind::NOT_TEXT: return frame::prefixed(prefix, e);
    default: return domain_error(fault_kind::FAILED, std::string(prefix) + e.what());
  }
}

domain_error error_from_errno(int err) {
  const std::string text = std::strerror(err);
  if (err == ENOENT) return domain_error(fault_kind::MISSING, text);
  if (err == EISDIR) return domain_error(fault_kind::FOLDER, text);
  return domain_error(fault_kind::SYSTEM, text);
}

void rethrow_fs_error(const fs::filesystem_error &e) {
  const int err = e.code().value();
  // Only errno-based categories map through error_from_errno; any other keeps SYSTEM with the
  // library's text.
  if (e.code().category() == std::generic_category() || e.code().category() == std::system_category())
    throw error_from_errno(err);
  throw domain_error(fault_kind::SYSTEM, e.what());
}

std::string read_raw(const fs::path &resolved) {
  std::string text = read_file_bytes(resolved);
  require_utf8(resolved, text);
  return text;
}

void require_utf8(const fs::path &resolved, std::string_view text) {
  if (!frame::utf8_valid(text))
    throw domain_error(fault_kind::NOT_TEXT, vault::quoted(vault_path_of(resolved)) + " is not valid UTF-8: it opens read-only, and writes to it are refused");
}

std::string read_file_bytes(const fs::path &resolved) {
  // Another program may be rewriting the file in place: a torn reading is read again.
  std::string text = read_stable(resolved);
  return text;
}

void atomic_write(const fs::path &resolved, std::string_view content) {
  // Hashes here; callers that already hold the hash call atomic_write_hashed directly and skip a
  // second pass.
  atomic_write_hashed(resolved, content, text_sha256(content));
}

void atomic_write_hashed(const fs::path &resolved, std::string_view content, std::string_view content_hash) {
  // Every replacement of a note's text passes here, so this is where the replaced text is kept.
  write_with_history_hashed(resolved, content, content_hash, [&] {
    try {
      // Runs inside write_with_history_hashed; its filesystem errors become domain_error kinds for
      // the caller.
      frame::write_file_atomic(resolved, content);
    } catch (const fs::filesystem_error &e) {
      rethrow_fs_error(e);
    }
  });
}

bool exists(std::string_view vault_path) {
  const auto p = abs_path(vault_path);
  std::error_code ec;
  // abs_path refusals propagate; other lookup errors give false, and a link to a regular file
  // counts.
  return fs::is_regular_file(p, ec);
}

std::string vault_path_of(const fs::path &resolved) {
  const fs::path root = fs::absolute(frame::vault_root()).lexically_normal();
  std::string r = resolved.lexically_relative(root).generic_string();
  // The root itself gives "" rather than ".".
  return r == "." ? "" : r;
}

}  // namespace ossel::vault
