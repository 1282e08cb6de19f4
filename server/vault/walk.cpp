#include "server/vault/walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "server/frame/app_paths.h"

namespace ossel::vault {

namespace {

bool _is_note_name(const char *name) {
  const std::size_t n = std::strlen(name);
  return n >= 3 && std::memcmp(name + n - 3, ".md", 3) == 0;
}

// dirent's d_type may be unknown on some file systems: fall back to lstat then.
int _kind(const std::string &dir, const dirent *e) {
  if (e->d_type == DT_DIR) return 1;
  if (e->d_type == DT_REG) return 2;
  if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) return 0;
  struct stat st {};
  if (::stat((dir + "/" + e->d_name).c_str(), &st) != 0) return 0;
  if (S_ISDIR(st.st_mode)) return e->d_type == DT_LNK ? 0 : 1;  // never follow folder links: no cycles
  if (S_ISREG(st.st_mode)) return 2;
  return 0;
}

void _walk(const std::string &abs_dir, const std::string &rel_dir,
           const std::function<void(const std::string &)> &fn) {
  DIR *d = ::opendir(abs_dir.c_str());
  if (!d) return;  // an unlistable folder is skipped with its subtree
  std::vector<std::string> subdirs;
  while (const dirent *e = ::readdir(d)) {
    const char *name = e->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    const int kind = _kind(abs_dir, e);
    if (kind == 1) {
      if (name[0] != '.') subdirs.emplace_back(name);
    } else if (kind == 2 && _is_note_name(name)) {
      fn(rel_dir.empty() ? std::string(name) : rel_dir + "/" + name);
    }
  }
  ::closedir(d);
  for (const auto &s : subdirs) _walk(abs_dir + "/" + s, rel_dir.empty() ? s : rel_dir + "/" + s, fn);
}

}  // namespace

void walk_notes(const std::function<void(const std::string &)> &fn) {
  _walk(frame::vault_root().string(), "", fn);
}

std::vector<std::string> list_notes() {
  std::vector<std::string> out;
  walk_notes([&](const std::string &p) { out.push_back(p); });
  return out;
}

std::size_t count_notes() {
  std::size_t n = 0;
  walk_notes([&](const std::string &) { ++n; });
  return n;
}

}  // namespace ossel::vault
