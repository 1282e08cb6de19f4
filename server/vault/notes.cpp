#include "server/vault/notes.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "server/frame/file_lock.h"
#include "server/frame/text.h"
#include "server/vault/front_matter.h"
#include "server/vault/history.h"
#include "server/vault/known_text.h"
#include "server/vault/stable_read.h"
#include "server/vault/trash.h"

namespace ossel::vault {

namespace {

// How much of a note the privacy test reads to find the end of its front matter.
constexpr std::size_t FRONT_MATTER_MAX = 64 * 1024;

bool _blank(std::string_view s) { return frame::trim(s).empty(); }

// Holds the locks of two files, always taken in the same order so two moves never deadlock.
struct pair_lock {
  std::optional<frame::file_lock> first, second;
  pair_lock(const fs::path &a, const fs::path &b) {
    const auto &lo = a.string() < b.string() ? a : b;
    const auto &hi = a.string() < b.string() ? b : a;
    first.emplace(lo);
    if (hi != lo) second.emplace(hi);
  }
};

// The note text for a conditional save: a missing note counts as the empty text.
std::string _current_or_empty(const fs::path &p) {
  try {
    return read_raw(p);
  } catch (const domain_error &e) {
    if (e.fault == fault_kind::MISSING) return "";
    throw;
  }
}

// Text that is not valid UTF-8 as the note view shows it: each bad byte as U+FFFD.
std::string _shown_text(std::string_view bytes) {
  std::string shown;
  shown.reserve(bytes.size() + 16);
  for (std::size_t i = 0; i < bytes.size();) frame::utf8_append(shown, frame::utf8_next(bytes, i));
  return shown;
}

}  // namespace

std::string read_note(std::string_view path) {
  const auto p = abs_path(path);
  guard_not_dir(p, path);
  return read_raw(p);
}

note_view read_note_for_view(std::string_view path) {
  const auto p = abs_path(path);
  guard_not_dir(p, path);
  note_view out{read_file_bytes(p), true};
  if (frame::utf8_valid(out.text)) return out;
  return {_shown_text(out.text), false};
}

hashed_view read_note_with_hash(std::string_view path) {
  const auto p = abs_path(path);
  guard_not_dir(p, path);
  stable_reading r = read_stable_with_identity(p);
  // A known hash vouches for valid text: no pass over it is needed.
  if (r.settled)
    if (auto hash = known_text_hash(p, r.identity)) return {std::move(r.text), true, std::move(*hash)};
  if (frame::utf8_valid(r.text)) {
    std::string hash = text_hash_of_reading(p, r);
    return {std::move(r.text), true, std::move(hash)};
  }
  std::string shown = _shown_text(r.text);
  std::string hash = text_sha256(shown);
  return {std::move(shown), false, std::move(hash)};
}

// Every change to a note's text ends here, so this is the one place a write happens.
void write_note(std::string_view path, std::string_view content) {
  const auto p = abs_path(path);
  // The lock keeps a whole-note save from landing inside another request's read-change-write.
  frame::file_lock lock(p);
  guard_not_dir(p, path);
  // Hashed once: the history stores the text under this hash and the next compare starts from it.
  std::string hash = text_sha256(content);
  atomic_write_hashed(p, content, hash);
  const std::int64_t seen_at = now_nanos();
  // Remembered only for valid text: a known hash vouches for that.
  if (const auto id = identity_of(p); id && frame::utf8_valid(content))
    remember_text_hash(p, *id, std::move(hash), seen_at);
}

void append_note(std::string_view path, std::string_view content) {
  const auto p = abs_path(path);
  frame::file_lock lock(p);
  guard_not_dir(p, path);
  const std::string existing = _current_or_empty(p);
  std::string next;
  if (!_blank(existing)) {
    next.assign(frame::trim_right(existing));
    next += "\n\n";
  }
  next += content;
  write_note(path, next);
}

std::size_t edit_note(std::string_view path, std::string_view old_text, std::string_view new_text,
                      bool replace_all) {
  if (old_text.empty()) throw domain_error(fault_kind::BAD_ARGUMENT, "old must be a non-empty string");
  const auto p = abs_path(path);
  frame::file_lock lock(p);
  guard_not_dir(p, path);
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) throw domain_error(fault_kind::MISSING, quoted(path) + " does not exist");
  const std::string text = read_raw(p);

  std::vector<std::size_t> hits;
  for (std::size_t at = text.find(old_text); at != std::string::npos; at = text.find(old_text, at + old_text.size()))
    hits.push_back(at);
  if (hits.empty()) throw domain_error(fault_kind::BAD_ARGUMENT, "old not found in " + quoted(path));
  if (hits.size() > 1 && !replace_all)
    throw domain_error(fault_kind::BAD_ARGUMENT, "old appears " + std::to_string(hits.size()) + " times in " +
                                                    quoted(path) +
                                                    "; pass replace_all=True to change every occurrence");
  std::string next;
  next.reserve(text.size() + hits.size() * new_text.size());
  std::size_t from = 0;
  for (std::size_t at : hits) {
    next.append(text, from, at - from);
    next.append(new_text);
    from = at + old_text.size();
  }
  next.append(text, from, std::string::npos);
  write_note(path, next);
  return hits.size();
}

void patch_section(std::string_view path, std::string_view heading, std::string_view line) {
  const auto p = abs_path(path);
  frame::file_lock lock(p);
  const std::string text = read_note(path);
  std::string next;
  const std::size_t at = text.find(heading);
  if (at == std::string::npos) {
    const bool two = text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0;
    const bool one = !two && !text.empty() && text.back() == '\n';
    next = text + (two ? "" : one ? "\n" : "\n\n");
    ((next += heading) += '\n') += line;
    next += '\n';
  } else {
    std::size_t rest = at + heading.size();
    while (rest < text.size() && text[rest] == '\n') ++rest;
    next.assign(text, 0, at);
    ((next += heading) += '\n') += line;
    next += '\n';
    next.append(text, rest, std::string::npos);
    next.resize(frame::trim_right(next).size());
    next += '\n';
  }
  write_note(path, next);
}

void delete_note(std::string_view path) {
  const auto p = abs_path(path);
  frame::file_lock lock(p);
  guard_not_dir(p, path);
  keep_before_remove(p);
  if (move_to_trash(p, "note")) return;
  if (::unlink(p.c_str()) != 0) throw error_from_errno(errno);
}

void move_note(std::string_view source, std::string_view destination) {
  const auto from = abs_path(source);
  const auto to = abs_path(destination);
  pair_lock locks(from, to);
  guard_not_dir(from, source);
  std::error_code ec;
  // Checked first so a missing source leaves no new empty folders behind.
  if (!fs::exists(fs::symlink_status(from, ec))) throw error_from_errno(ENOENT);
  try {
    fs::create_directories(to.parent_path());
  } catch (const fs::filesystem_error &e) {
    rethrow_fs_error(e);
  }
  // The note already at the destination is replaced: its text is kept first.
  if (from != to) keep_before_remove(to);
  if (::rename(from.c_str(), to.c_str()) != 0) throw error_from_errno(errno);
  if (from != to) carry_history(from, to);
}

std::optional<std::string> rename(std::string_view path, std::string_view new_name) {
  const auto p = abs_path(path);
  std::error_code ec;
  const auto st = fs::symlink_status(p, ec);
  if (!fs::exists(st)) return std::nullopt;
  // The vault root has no folder of its own inside the vault to be renamed in.
  if (p == abs_path(".")) return std::nullopt;
  std::string name(frame::trim(new_name));
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
    return std::nullopt;
  // A link to a note is named like the note it stands for.
  if (fs::is_regular_file(fs::status(p, ec)) && frame::ends_with_icase_ascii(p.filename().string(), ".md") &&
      !frame::ends_with_icase_ascii(name, ".md"))
    name += ".md";

  // The caller's path with "/" separators, so a Windows-style path keeps its folder in the result.
  std::string old_path(frame::trim(path));
  std::replace(old_path.begin(), old_path.end(), '\\', '/');
  const auto target = p.parent_path() / name;
  if (target == p) return old_path;

  pair_lock locks(p, target);
  if (fs::exists(fs::symlink_status(target, ec))) return std::nullopt;
  if (::rename(p.c_str(), target.c_str()) != 0) return std::nullopt;
  carry_history(p, target);
  const auto slash = old_path.rfind('/');
  return slash == std::string::npos ? name : old_path.substr(0, slash) + "/" + name;
}

bool make_folder(std::string_view path) {
  if (_blank(path)) return false;
  const auto p = abs_path(path);
  std::error_code ec;
  fs::create_directories(p, ec);
  return !ec && fs::is_directory(p, ec);
}

bool is_private(std::string_view path) {
  fs::path p;
  try {
    p = abs_path(path);
  } catch (const domain_error &) {
    return false;
  }
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;

  // 512 characters take at most 2048 bytes.
  std::string head(2048, '\0');
  {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
  }
  // Front matter may be longer than the first lines: its privacy keys decide when it has any.
  if (head.starts_with("---") || head.starts_with("\xEF\xBB\xBF---")) {
    std::string block = head;
    std::ifstream in(p, std::ios::binary);
    block.resize(FRONT_MATTER_MAX);
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    block.resize(static_cast<std::size_t>(in.gcount()));
    if (const auto fm = split_front_matter(block); fm && frame::utf8_valid(fm->inner)) {
      if (const auto v = front_matter_value(fm->inner, "privacy")) {
        const std::string value = frame::to_lower(frame::trim(*v));
        return value == "locked" || value == "private" || value == "true" || value == "yes" || value == "1";
      }
      if (const auto v = front_matter_value(fm->inner, "private")) {
        const std::string value = frame::to_lower(frame::trim(*v));
        return value == "true" || value == "yes" || value == "1";
      }
    }
  }
  head.resize(frame::utf8_offset(head, 512));
  if (!frame::utf8_valid(head)) return false;

  const auto lines = frame::split_lines(head);
  for (std::size_t i = 0; i < lines.size() && i < 10; ++i) {
    const std::string line = frame::to_lower(frame::trim(lines[i]));
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string_view key = frame::trim(std::string_view(line).substr(0, colon));
    const std::string_view value = frame::trim(std::string_view(line).substr(colon + 1));
    if (key == "privacy")
      return value == "locked" || value == "private" || value == "true" || value == "yes" || value == "1";
    if (key == "private") return value == "true" || value == "yes" || value == "1";
  }
  return false;
}

std::string format_attribution_stamp(const local_time &t) { return iso_date(t) + " " + fmt_clock(t); }

std::string attribution_line(const local_time &t) { return "**[[OSSEL]] \u00b7 " + format_attribution_stamp(t) + "**"; }

std::string attributed_block(std::string_view content, const local_time &t) {
  std::string out = attribution_line(t);
  out += '\n';
  out += content;
  out += '\n';
  return out;
}

std::string text_sha256(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr) != 1)
    throw domain_error(fault_kind::SYSTEM, "cannot compute SHA-256");
  static const char *hex = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::optional<current_text> write_note_if_hash(std::string_view path, std::string_view content, std::string_view base) {
  const auto p = abs_path(path);
  frame::file_lock lock(p);
  guard_not_dir(p, path);
  int err = 0;
  const auto id = identity_of(p, &err);
  std::optional<current_text> current;
  if (id) {
    const auto known = known_text_hash(p, *id);
    if (known && *known == base) {
      write_note(path, content);
      return std::nullopt;
    }
    // The text is read only to answer with it, or when its hash is not known.
    stable_reading r = read_stable_with_identity(p);
    const bool same = known && r.settled && r.identity == *id;
    if (!same) require_utf8(p, r.text);
    std::string hash = same ? *known : text_hash_of_reading(p, r);
    current = current_text{std::move(r.text), std::move(hash)};
  } else {
    // Missing: the empty text. Anything else the look could not tell is read as it always was.
    std::string text = err == ENOENT ? std::string() : _current_or_empty(p);
    std::string hash = text_sha256(text);
    current = current_text{std::move(text), std::move(hash)};
  }
  if (current->hash != base) return current;
  write_note(path, content);
  return std::nullopt;
}

std::optional<std::string> write_note_if_base(std::string_view path, std::string_view content, std::string_view base) {
  auto current = write_note_if_hash(path, content, base);
  if (!current) return std::nullopt;
  return std::move(current->text);
}

void check_note_text_valid(std::string_view path) {
  const auto p = abs_path(path);
  const auto id = identity_of(p);
  if (id && known_text_hash(p, *id)) return;
  // One reading that is valid lets the save go on (a torn one could only come from a rewrite in
  // progress, which this save replaces anyway); a refusal waits for a stable reading, since a
  // torn one can cut a character in two.
  if (frame::utf8_valid(read_once(p))) return;
  (void)read_raw(p);
}

}  // namespace ossel::vault
