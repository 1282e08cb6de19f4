/*
 * Lists what the vault holds. list_folders collects every folder walk_vault reports and sorts
 * their vault paths. list_folder_contents reads one folder with readdir and orders its folders and
 * .md notes. first_tag looks for a tag in a note's opening bytes.
 */
#include "server/vault/listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "server/frame/app_paths.h"
#include "server/frame/text.h"
#include "server/vault/front_matter.h"
#include "server/vault/note_index.h"
#include "server/vault/paths.h"
#include "server/vault/walk_detail.h"

namespace ossel::vault {

std::vector<std::string> list_folders() {
  std::vector<std::string> out;
  walk_visitor v;
  v.on_folder = [&](const std::string &p) { out.push_back(p); };
  walk_vault(v);
  std::sort(out.begin(), out.end());  // std::string compares bytes as unsigned: code point order
  return out;
}

std::vector<folder_entry> list_folder_contents(std::string_view folder) {
  // An empty path, "." or "/" lists the vault root; any other path goes through abs_path.
  const fs::path dir = (folder.empty() || folder == "." || folder == "/") ? fs::path(frame::vault_root()) : abs_path(folder);
  std::vector<folder_entry> folders, notes;
  DIR *d = ::opendir(dir.c_str());
  if (!d) return {};  // missing, not a folder, or not listable
  const int dir_fd = ::dirfd(d);
  while (const dirent *e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.empty() || name[0] == '.') continue;
    // Links are followed here: what the user sees is what opening the entry gives.
    struct stat st {};
    // Names are resolved against the open folder's descriptor; an entry that cannot be stat'ed,
    // such as a broken link, is skipped.
    if (::fstatat(dir_fd, e->d_name, &st, 0) != 0) continue;
    // The modification time's seconds and nanoseconds are combined into fractional seconds.
    const double mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    if (S_ISDIR(st.st_mode)) folders.push_back({std::string(name), "folder", mtime});
    else if (S_ISREG(st.st_mode) && frame::ends_with_icase_ascii(name, ".md")) notes.push_back({std::string(name), "note", mtime});
  }
  ::closedir(d);
  auto by_lower_name = [](std::vector<folder_entry> &group) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(group.size());
    for (std::size_t i = 0; i < group.size(); ++i) keys.emplace_back(frame::to_lower(group[i].name), i);
    // Sorting index keys lower-cases each name once, and stable_sort keeps readdir order among
    // equal keys, e.g. "Notes" and "notes".
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<folder_entry> sorted;
    sorted.reserve(group.size());
    for (const auto &k : keys) sorted.push_back(std::move(group[k.second]));
    group = std::move(sorted);
  };
  by_lower_name(folders);
  by_lower_name(notes);
  // Notes are appended after all folders.
  folders.insert(folders.end(), std::make_move_iterator(notes.begin()), std::make_move_iterator(notes.end()));
  return folders;
}

std::string first_tag(std::string_view path) {
  std::ifstream in(abs_path(path), std::ios::binary);
  if (!in) return {};
  std::string text(8192, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  // The cut at 8 KiB may split the last tag, so a tag that reaches the cut does not count.
  const bool cut = static_cast<std::size_t>(in.gcount()) == 8192;
  const auto listed = front_matter_tags(text);
  if (!listed.empty()) return listed.front();
  for (auto t : inline_tags(text))
    if (!cut || static_cast<std::size_t>(t.data() - text.data()) + t.size() < text.size()) return std::string(t);
  return {};
}

}  // namespace ossel::vault
