#include "server/api/version_tags.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include "server/frame/app_paths.h"
#include "server/frame/text.h"
#include "server/vault/notes.h"

namespace ossel::api {

namespace fs = std::filesystem;

bool etag_matches(std::string_view header, std::string_view tag) {
  const auto bare = [](std::string_view t) { return t.starts_with("W/") ? t.substr(2) : t; };
  while (!header.empty()) {
    const auto comma = header.find(',');
    const std::string_view one = frame::trim(header.substr(0, comma));
    if (one == "*" || (!one.empty() && bare(one) == bare(tag))) return true;
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  return false;
}

std::string body_tag(std::string_view body) { return '"' + vault::text_sha256(body) + '"'; }

namespace {

// A folder's part of the listing: its notes' names (hashed) and its subfolders, as read at `mtime`.
struct folder_read {
  fs::file_time_type mtime;
  bool settled = false;  // read long enough after its last change to trust the time
  std::string names_hash;
  std::vector<std::string> subfolders;
  unsigned seen = 0;
};

// Adding, removing or renaming an entry moves its folder's modification time, so a folder whose
// time has not moved still has the names read before. A time within this of the read may yet be
// shared by a change in the same clock tick, so such a folder is read again next time.
constexpr auto kSettle = std::chrono::seconds(2);

std::mutex g_folders_mu;
fs::path g_folders_root;
std::map<std::string, folder_read> g_folders;
unsigned g_pass = 0;

void _read_folder(const fs::path &dir, const std::string &rel, folder_read &f) {
  std::vector<std::string> names;
  f.subfolders.clear();
  std::error_code ec;
  for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".")) continue;
    std::error_code kind_ec;
    if (it->is_directory(kind_ec)) {
      if (!it->is_symlink(kind_ec)) f.subfolders.push_back(name);
    } else if (frame::ends_with_icase_ascii(name, ".md")) {
      names.push_back(rel.empty() ? name : rel + '/' + name);
    }
  }
  std::sort(names.begin(), names.end());
  std::sort(f.subfolders.begin(), f.subfolders.end());
  std::string joined;
  for (const auto &n : names) joined += n + '\n';
  f.names_hash = vault::text_sha256(joined);
}

void _visit(const fs::path &dir, const std::string &rel, std::string &out) {
  std::error_code ec;
  const auto mtime = fs::last_write_time(dir, ec);
  if (ec) return;  // gone since its parent was read
  folder_read &f = g_folders[rel];
  if (!f.settled || f.mtime != mtime) {
    f.mtime = mtime;
    f.settled = fs::file_time_type::clock::now() - mtime > kSettle;
    _read_folder(dir, rel, f);
  }
  f.seen = g_pass;
  out += rel;
  out += '\t';
  out += f.names_hash;
  out += '\n';
  for (const auto &sub : f.subfolders) _visit(dir / sub, rel.empty() ? sub : rel + '/' + sub, out);
}

}  // namespace

std::string listing_tag() {
  const fs::path &root = frame::vault_root();
  std::lock_guard lock(g_folders_mu);
  if (root != g_folders_root) {
    g_folders.clear();
    g_folders_root = root;
  }
  ++g_pass;
  std::string folders;
  _visit(root, "", folders);
  std::erase_if(g_folders, [](const auto &kv) { return kv.second.seen != g_pass; });
  return body_tag(folders);
}

}  // namespace ossel::api
