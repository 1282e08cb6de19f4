#include "server/vault/trash.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

// rename(2), or copy and remove across file systems; errno-style failure as a vault error.
void _move(const fs::path &from, const fs::path &to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return;
  if (errno != EXDEV) throw _from_errno(errno);
  try {
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove_all(from);
  } catch (const fs::filesystem_error &e) {
    _rethrow_fs(e);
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
    return a.deleted_at != b.deleted_at ? a.deleted_at > b.deleted_at : a.id > b.id;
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

void enable_trash(const fs::path &folder, int keep_days) {
  std::lock_guard<std::mutex> l(_trash_mutex);
  std::error_code ec;
  fs::create_directories(folder, ec);
  _trash = _trash_state{folder, keep_days};
}

void disable_trash() {
  std::lock_guard<std::mutex> l(_trash_mutex);
  _trash.reset();
}

bool move_to_trash(const fs::path &resolved, std::string_view kind) {
  std::lock_guard<std::mutex> l(_trash_mutex);
  if (!_trash) return false;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(resolved, ec))) throw _from_errno(ENOENT);
  const std::int64_t now = history_now();
  const std::string id = std::to_string(now) + "-" + frame::random_hex(8);
  const fs::path dir = _trash->folder / id;
  try {
    fs::create_directories(dir);
  } catch (const fs::filesystem_error &e) {
    _rethrow_fs(e);
  }
  const std::string meta = "path " + _rel(resolved) + "\nkind " + std::string(kind) + "\ndeleted_at " +
                           std::to_string(now) + "\nsize " + std::to_string(_bytes(resolved)) + "\n";
  try {
    frame::write_file_atomic(dir / "meta", meta, {.mode = frame::file_mode::OWNER_ONLY});
    _move(resolved, dir / "item");
  } catch (const fs::filesystem_error &e) {
    fs::remove_all(dir, ec);
    _rethrow_fs(e);
  } catch (const vault_error &) {
    fs::remove_all(dir, ec);
    throw;
  }
  return true;
}

void remove_folder_tree(const fs::path &resolved, std::error_code &ec) {
  ec.clear();
  try {
    if (move_to_trash(resolved, "folder")) return;
  } catch (const vault_error &e) {
    ec = std::make_error_code(std::errc::io_error);
    if (e.kind == error_kind::NOT_FOUND) ec = std::make_error_code(std::errc::no_such_file_or_directory);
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
    _rethrow_fs(e);
  }
  _move(dir / "item", target);
  fs::remove_all(dir, ec);
  return _rel(target);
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
