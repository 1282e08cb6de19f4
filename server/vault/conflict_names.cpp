/*
 * Recognises the conflict copies written by sync tools from the file name alone and maps each copy
 * to the note it copies. conflict_of strips the folder and ".md", tries the Syncthing form and
 * then the cloud-drive form, and rebuilds "<folder><stem>.md". is_conflict_copy screens names with
 * two substring searches before calling it. conflict_copies lists one folder and keeps the regular
 * files whose names map back to the given note, with their modification seconds.
 */
#include "server/vault/conflict_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "server/vault/paths.h"

namespace ossel::vault {

namespace {

// Requires exactly n ASCII digits, no more and no fewer.
bool _digits(std::string_view s, std::size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A device part is one or more ASCII letters or digits; a dash or a dot fails.
bool _device_id(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// "<stem>.sync-conflict-YYYYMMDD-HHMMSS-<device>" → stem.
std::optional<std::string_view> _syncthing_stem(std::string_view base) {
  static constexpr std::string_view mark = ".sync-conflict-";
  // The last mark is used, so a copy of a copy maps to the earlier copy's name; a mark at offset 0
  // would leave an empty stem.
  const auto at = base.rfind(mark);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  const std::string_view rest = base.substr(at + mark.size());
  // YYYYMMDD-HHMMSS-<device>
  if (rest.size() < 17 || rest[8] != '-' || rest[15] != '-') return std::nullopt;
  if (!_digits(rest.substr(0, 8), 8) || !_digits(rest.substr(9, 6), 6) || !_device_id(rest.substr(16)))
    return std::nullopt;
  return base.substr(0, at);
}

// "<stem> (conflicted copy …)" or "<stem> (<name>'s conflicted copy …)" → stem.
std::optional<std::string_view> _cloud_stem(std::string_view base) {
  if (base.empty() || base.back() != ')') return std::nullopt;
  const auto open = base.rfind(" (");
  if (open == std::string_view::npos || open == 0) return std::nullopt;
  // Takes the last " (", so "Plan (v2) (conflicted copy x)" keeps "Plan (v2)" as its stem.
  std::string_view inner = base.substr(open + 2, base.size() - open - 3);
  static constexpr std::string_view words = "conflicted copy";
  const auto at = inner.find(words);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view after = inner.substr(at + words.size());
  // The words must end the parentheses or be followed by a space, so "conflicted copyist" fails.
  if (!after.empty() && after.front() != ' ') return std::nullopt;
  if (at > 0) {
    // Someone's copy: "<name>'s " (a straight or a typographic apostrophe) with a name before it.
    const std::string_view who = inner.substr(0, at);
    // Lengths over 3, or over 5 for the three UTF-8 bytes of U+2019, leave at least one byte of
    // name before the apostrophe.
    const bool straight = who.size() > 3 && who.ends_with("'s ");
    const bool curly = who.size() > 5 && who.ends_with("\u2019s ");
    if (!straight && !curly) return std::nullopt;
  }
  return base.substr(0, open);
}

}  // namespace

std::optional<std::string> conflict_of(std::string_view vault_path) {
  const auto slash = vault_path.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? "" : vault_path.substr(0, slash + 1);
  const std::string_view name = vault_path.substr(folder.size());
  // The name must be longer than ".md" itself, so a bare ".md" is no copy.
  if (name.size() <= 3 || !name.ends_with(".md")) return std::nullopt;
  const std::string_view base = name.substr(0, name.size() - 3);
  auto stem = _syncthing_stem(base);
  // The Syncthing form is tried first, so a name fitting both forms maps by it.
  if (!stem) stem = _cloud_stem(base);
  if (!stem) return std::nullopt;
  std::string out(folder);
  out.append(*stem);
  out += ".md";
  return out;
}

bool is_conflict_copy(std::string_view vault_path) {
  // Every form has a '-' or a " (" in it: most names leave here without further work.
  const auto slash = vault_path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? vault_path : vault_path.substr(slash + 1);
  if (name.find(".sync-conflict-") == std::string_view::npos && name.find("conflicted copy") == std::string_view::npos)
    return false;
  return conflict_of(vault_path).has_value();
}

std::vector<conflict_copy> conflict_copies(std::string_view note_path) {
  const fs::path note = abs_path(note_path);
  const auto slash = note_path.rfind('/');
  const std::string folder(slash == std::string_view::npos ? "" : note_path.substr(0, slash + 1));
  std::vector<conflict_copy> out;
  // Only the note's folder is opened, so the note file itself need not exist.
  DIR *d = ::opendir(note.parent_path().c_str());
  if (!d) return out;
  const std::string want = folder + note.filename().string();
  while (const dirent *e = ::readdir(d)) {
    // Skips dot files, and with them "." and "..".
    if (e->d_name[0] == '.') continue;
    const std::string path = folder + e->d_name;
    // Both sides are built from the same folder prefix, so a matching copy compares equal byte for
    // byte.
    if (!is_conflict_copy(path) || conflict_of(path) != want) continue;
    struct stat st {};
    // With flags 0, fstatat follows symlinks relative to the open directory; directories and other
    // non-regular entries are dropped.
    if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    // Only the whole seconds of the modification time are kept.
    out.push_back({path, static_cast<std::int64_t>(st.st_mtim.tv_sec)});
  }
  ::closedir(d);
  // readdir gives no set order, so sorting by path makes the result repeatable.
  std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.path < b.path; });
  return out;
}

}  // namespace ossel::vault
