#include "server/vault/trash.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "server/frame/atomic_file.h"
#include "server/vault/history.h"
#include "server/vault/paths.h"

namespace ossel::vault {

namespace {

struct _trash_state {
  fs::path folder;
  int keep_days = 30;
  bool copy_always = false;
  std::uint64_t seq = 0;  // the last deletion's number; ids and order follow it
};

std::mutex _trash_mutex;  // one trash operation at a time: ids, listing and restore never race
std::optional<_trash_state> _trash;

std::uint64_t _bytes(const fs::path &p) {
  std::error_code ec;
  const auto st = fs::symlink_status(p, ec);
  if (fs::is_regular_file(st)) return fs::file_size(p, ec);
  if (!fs::is_directory(st)) return 0;
  std::uint64_t total = 0;
  for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code fe;
    if (it->is_regular_file(fe) && !it->is_symlink(fe)) total += it->file_size(fe);
  }
  return total;
}

// Same bytes, same kind, same link target: the copy may stand in for the original.
bool _same(const fs::path &a, const fs::path &b) {
  std::error_code ec;
  const auto sa = fs::symlink_status(a, ec), sb = fs::symlink_status(b, ec);
  if (sa.type() != sb.type()) return false;
  if (fs::is_symlink(sa)) return fs::read_symlink(a, ec) == fs::read_symlink(b, ec) && !ec;
  if (!fs::is_regular_file(sa)) return true;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  char ba[65536], bb[65536];
  for (;;) {
    fa.read(ba, sizeof ba);
    fb.read(bb, sizeof bb);
    if (fa.gcount() != fb.gcount() || std::memcmp(ba, bb, static_cast<std::size_t>(fa.gcount())) != 0) return false;
    if (fa.gcount() == 0 || !fa || !fb) return fa.eof() && fb.eof() && fa.gcount() == fb.gcount();
  }
}

// Every entry at and below `root`, parents before their children (links are not followed).
std::vector<fs::path> _entries(const fs::path &root) {
  std::vector<fs::path> out{root};
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(root, ec))) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) throw error_from_errno(ec.value());
    out.push_back(it->path());
  }
  if (ec) throw error_from_errno(ec.value());
  return out;
}

// Copies every entry (parents first) from below `from` to the same place below `to`. Folders
// are made 0700 (a read-only folder copied with its mode first could not be filled); with
// `folder_modes` they get their own modes once filled, else they stay 0700 (in the trash nothing
// is for other users). Files keep their mode, links stay links.
void _copy_tree(const std::vector<fs::path> &entries, const fs::path &from, const fs::path &to, bool folder_modes) {
  std::error_code ec;
  std::vector<std::pair<fs::path, fs::perms>> folders;
  for (const auto &e : entries) {
    const fs::path dest = e == from ? to : to / e.lexically_relative(from);
    const auto st = fs::symlink_status(e, ec);
    if (fs::is_symlink(st)) fs::copy_symlink(e, dest);
    else if (fs::is_directory(st)) {
      if (::mkdir(dest.c_str(), 0700) != 0) throw error_from_errno(errno);
      folders.emplace_back(dest, st.permissions());
    } else if (fs::is_regular_file(st)) {
      fs::copy_file(e, dest);
    }
  }
  if (!folder_modes) return;
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) fs::permissions(it->first, it->second);
}

// Moves `from` to `to` (absent): rename(2) when it can; across file systems (or with
// `copy_always`) it copies, checks every entry of the copy, then removes the originals children
// first. A failed copy or check removes the copy and throws: the originals are untouched. Returns
// the originals that could not be removed (a folder left only because something in it stayed is
// not listed); when none could be removed at all the copy is removed and SYSTEM is thrown.
std::vector<fs::path> _move(const fs::path &from, const fs::path &to, bool copy_always, bool folder_modes) {
  if (!copy_always && ::rename(from.c_str(), to.c_str()) == 0) return {};
  if (!copy_always && errno != EXDEV) throw error_from_errno(errno);
  std::error_code ec;
  const auto entries = _entries(from);
  try {
    _copy_tree(entries, from, to, folder_modes);
    for (const auto &e : entries)
      if (!_same(e, e == from ? to : to / e.lexically_relative(from)))
        throw domain_error(fault_kind::SYSTEM, "the copy of " + vault::quoted(e.string()) + " does not match it");
  } catch (const fs::filesystem_error &e) {
    fs::remove_all(to, ec);
    rethrow_fs_error(e);
  } catch (const domain_error &) {
    fs::remove_all(to, ec);
    throw;
  }
  std::vector<fs::path> left;
  std::size_t removed = 0;
  int first_error = 0;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const bool dir = fs::is_directory(fs::symlink_status(*it, ec));
    if ((dir ? ::rmdir(it->c_str()) : ::unlink(it->c_str())) == 0) {
      ++removed;
      continue;
    }
    if (!first_error) first_error = errno;
    if (!(dir && (errno == ENOTEMPTY || errno == EEXIST))) left.push_back(*it);
  }
  if (removed == 0) {
    fs::remove_all(to, ec);
    throw error_from_errno(first_error ? first_error : EIO);
  }
  return left;
}

// Makes an item private while it waits in the trash (folders 0700, files 0600) and returns
// the modes it had, one "<octal> <relative path>" line per entry, parents first ("." is the item).
std::string _make_private(const fs::path &item) {
  std::string modes;
  std::error_code ec;
  for (const auto &e : _entries(item)) {
    struct stat st {};
    if (::lstat(e.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    char line[32];
    std::snprintf(line, sizeof line, "%o ", static_cast<unsigned>(st.st_mode & 07777));
    const std::string rel = e == item ? "." : e.lexically_relative(item).string();
    modes += line + rel + "\n";
    (void)::chmod(e.c_str(), S_ISDIR(st.st_mode) ? 0700 : 0600);
  }
  return modes;
}

// Gives a restored item the modes it had before the trash, children before their folders (a
// folder without write or search permission would otherwise stop the rest).
void _restore_modes(const fs::path &target, const fs::path &modes_file) {
  std::ifstream in(modes_file, std::ios::binary);
  std::vector<std::pair<mode_t, std::string>> modes;
  std::string line;
  while (std::getline(in, line)) {
    char *end = nullptr;
    const unsigned long m = std::strtoul(line.c_str(), &end, 8);
    if (end == line.c_str() || *end != ' ') continue;
    modes.emplace_back(static_cast<mode_t>(m & 07777), std::string(end + 1));
  }
  for (auto it = modes.rbegin(); it != modes.rend(); ++it) {
    const fs::path p = it->second == "." ? target : target / it->second;
    if (p.lexically_normal().string().starts_with(target.string())) (void)::chmod(p.c_str(), it->first);
  }
}

std::optional<trash_item> _read_meta(const fs::path &dir) {
  std::ifstream in(dir / "meta", std::ios::binary);
  if (!in) return std::nullopt;
  trash_item t;
  t.id = dir.filename().string();
  std::string line;
  try {
    while (std::getline(in, line)) {
      if (line.starts_with("path ")) t.path = line.substr(5);
      else if (line.starts_with("kind ")) t.kind = line.substr(5);
      else if (line.starts_with("deleted_at ")) t.deleted_at = std::stoll(line.substr(11));
      else if (line.starts_with("size ")) t.size = std::stoull(line.substr(5));
      else if (line.starts_with("seq ")) t.seq = std::stoull(line.substr(4));
    }
  } catch (const std::exception &) {
    return std::nullopt;
  }
  if (t.path.empty() || (t.kind != "note" && t.kind != "folder")) return std::nullopt;
  return t;
}

std::vector<trash_item> _items(const _trash_state &st) {
  std::vector<trash_item> out;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(st.folder, ec))
    if (auto t = _read_meta(e.path())) out.push_back(std::move(*t));
  std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
    if (a.deleted_at != b.deleted_at) return a.deleted_at > b.deleted_at;
    return a.seq != b.seq ? a.seq > b.seq : a.id > b.id;
  });
  return out;
}

std::size_t _expire(const _trash_state &st) {
  const std::int64_t limit = history_now() - std::int64_t{st.keep_days} * 86400;
  std::size_t n = 0;
  for (const auto &t : _items(st))
    if (t.deleted_at < limit) {
      std::error_code ec;
      fs::remove_all(st.folder / t.id, ec);
      if (!ec) ++n;
    }
  return n;
}

// "name.md" → "name 2.md", "folder" → "folder 2".
fs::path _numbered(const fs::path &p, bool note, int n) {
  const std::string name = p.filename().string();
  const auto dot = note ? name.rfind('.') : std::string::npos;
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  return p.parent_path() / (stem + " " + std::to_string(n) + ext);
}

}  // namespace

void enable_trash(const fs::path &folder, int keep_days, bool copy_always) {
  std::lock_guard<std::mutex> l(_trash_mutex);
  try {
    frame::create_private_directories(folder);
  } catch (const fs::filesystem_error &) {
    // The first move reports the folder's trouble where someone sees it.
  }
  _trash = _trash_state{folder, keep_days, copy_always};
  for (const auto &t : _items(*_trash)) _trash->seq = std::max(_trash->seq, t.seq);
}

void disable_trash() {
  std::lock_guard<std::mutex> l(_trash_mutex);
  _trash.reset();
}

bool move_to_trash(const fs::path &resolved, std::string_view kind) {
  std::lock_guard<std::mutex> l(_trash_mutex);
  if (!_trash) return false;
  std::error_code ec;
  struct stat st {};
  if (::lstat(resolved.c_str(), &st) != 0) throw error_from_errno(errno);
  const std::int64_t now = history_now();
  const std::uint64_t seq = _trash->seq + 1;
  const std::string id = std::to_string(now) + "-" + std::to_string(seq);
  const fs::path dir = _trash->folder / id;
  try {
    frame::create_private_directories(dir);
  } catch (const fs::filesystem_error &e) {
    rethrow_fs_error(e);
  }
  _trash->seq = seq;
  std::string meta = "path " + vault_path_of(resolved) + "\nkind " + std::string(kind) + "\ndeleted_at " +
                     std::to_string(now) + "\nsize " + std::to_string(_bytes(resolved)) + "\nseq " +
                     std::to_string(seq) + "\n";
  std::vector<fs::path> left;
  try {
    frame::write_file_atomic(dir / "meta", meta, {.mode = frame::file_mode::OWNER_ONLY});
    left = _move(resolved, dir / "item", _trash->copy_always, false);
  } catch (const fs::filesystem_error &e) {
    fs::remove_all(dir, ec);
    rethrow_fs_error(e);
  } catch (const domain_error &) {
    fs::remove_all(dir, ec);
    throw;
  }
  // The item waits in the trash readable by its owner only; restore gives its modes back. A
  // failure here leaves a mode as it was: the trash folder itself is already private.
  try {
    frame::write_file_atomic(dir / "modes", _make_private(dir / "item"), {.mode = frame::file_mode::OWNER_ONLY});
  } catch (const std::exception &) {
    // Without the file the item comes back with the private modes: nothing is lost but a mode.
  }
  if (left.empty()) return true;
  std::vector<std::string> stayed;
  std::string list;
  for (const auto &p : left) {
    stayed.push_back(vault_path_of(p));
    if (stayed.size() <= 5) list += (stayed.size() > 1 ? ", " : "") + vault::quoted(stayed.back());
  }
  if (stayed.size() > 5) list += ", …";
  throw partial_removal_error("delete incomplete: " + std::to_string(stayed.size()) +
                                  " item(s) could not be removed and stay in the vault (" + list +
                                  "); a whole copy of " + vault::quoted(vault_path_of(resolved)) + " is in the trash",
                              id, std::move(stayed));
}

void remove_folder_tree(const fs::path &resolved, std::error_code &ec) {
  ec.clear();
  try {
    if (move_to_trash(resolved, "folder")) return;
  } catch (const partial_removal_error &) {
    throw;
  } catch (const domain_error &e) {
    ec = std::make_error_code(std::errc::io_error);
    if (e.fault == fault_kind::MISSING) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return;
  }
  fs::remove_all(resolved, ec);
}

std::vector<trash_item> list_trash() {
  std::lock_guard<std::mutex> l(_trash_mutex);
  if (!_trash) return {};
  _expire(*_trash);
  return _items(*_trash);
}

std::optional<std::string> restore_from_trash(std::string_view id) {
  std::lock_guard<std::mutex> l(_trash_mutex);
  if (!_trash || id.empty() || id.find('/') != std::string_view::npos || id == "." || id == "..") return std::nullopt;
  const fs::path dir = _trash->folder / std::string(id);
  const auto item = _read_meta(dir);
  if (!item) return std::nullopt;
  const fs::path original = abs_path(item->path);
  fs::path target = original;
  std::error_code ec;
  for (int n = 2; fs::exists(fs::symlink_status(target, ec)); ++n) target = _numbered(original, item->kind == "note", n);
  try {
    fs::create_directories(target.parent_path());
  } catch (const fs::filesystem_error &e) {
    rethrow_fs_error(e);
  }
  // Whatever of the trash copy could not be removed goes with the rest of the item below: the
  // vault now holds a checked copy.
  (void)_move(dir / "item", target, _trash->copy_always, true);
  _restore_modes(target, dir / "modes");
  fs::remove_all(dir, ec);
  return vault_path_of(target);
}

std::size_t empty_trash() {
  std::lock_guard<std::mutex> l(_trash_mutex);
  if (!_trash) return 0;
  std::size_t n = 0;
  for (const auto &t : _items(*_trash)) {
    std::error_code ec;
    fs::remove_all(_trash->folder / t.id, ec);
    if (!ec) ++n;
  }
  return n;
}

std::size_t expire_trash() {
  std::lock_guard<std::mutex> l(_trash_mutex);
  return _trash ? _expire(*_trash) : 0;
}

}  // namespace ossel::vault
