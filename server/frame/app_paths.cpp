/*
 * Works out where the server's folders lie, from the run mode, the environment and the
 * executable's location, and keeps the app root and vault root in process-wide globals set at
 * start. The data folder and default vault are derived from the app root. make_app_folders_private
 * tightens permissions below the data folder, and seed_default_vault fills a first vault through a
 * staging folder.
 */
#include "server/frame/app_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "server/frame/atomic_file.h"

namespace ossel::frame {

namespace {
// Empty until set_app_root and set_vault_root run; data_dir and default_vault then give relative
// paths.
fs::path g_app_root;
fs::path g_vault_root;

// Empty values count as unset; when neither variable is set, the working folder is used.
fs::path _home() {
  if (const char *h = std::getenv("HOME"); h && *h) return h;
  if (const char *h = std::getenv("USERPROFILE"); h && *h) return h;
  return fs::current_path();
}

fs::path _env_or(const char *name, const fs::path &fallback) {
  const char *v = std::getenv(name);
  return (v && *v) ? fs::path(v) : fallback;
}
}  // namespace

run_mode detect_run_mode(const fs::path &dir) {
  std::error_code ec;
  // Example: /usr/bin beside /usr/share/ossel is INSTALLED. The error_code turns an unreadable
  // share folder into development mode instead of an exception.
  if (dir.filename() == "bin" && fs::is_directory(dir.parent_path() / "share" / "ossel", ec))
    return run_mode::INSTALLED;
  return run_mode::DEVELOPMENT;
}

fs::path program_dir() {
  std::error_code ec;
  // When /proc/self/exe cannot be read, the working folder is used instead.
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path();
  return exe.parent_path();
}

fs::path app_root_for(run_mode mode, const fs::path &dir) {
  if (mode == run_mode::DEVELOPMENT) return dir;
#if defined(_WIN32)
  return _env_or("LOCALAPPDATA", _home() / "AppData" / "Local") / "ossel";
#elif defined(__APPLE__)
  return _home() / "Library" / "Application Support" / "ossel";
#else
  return _env_or("XDG_DATA_HOME", _home() / ".local" / "share") / "ossel";
#endif
}

fs::path resource_dir_for(run_mode mode, const fs::path &dir) {
  if (mode == run_mode::DEVELOPMENT) return dir;
  return dir.parent_path() / "share" / "ossel";
}

void set_app_root(const fs::path &root) { g_app_root = root; }
const fs::path &app_root() { return g_app_root; }

fs::path data_dir() {
  fs::path d = g_app_root / "data";
  std::error_code ec;
  if (!fs::is_directory(d, ec)) create_private_directories(d);
  return d;
}

void make_app_folders_private() {
  create_private_directories(g_app_root);
  const fs::path d = data_dir();
  create_private_directories(d);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(d, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    // lstat does not follow links, so a symlink is neither folder nor file here and keeps its
    // mode.
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    // A failure here leaves one entry as it was; the next start tries again.
    if (S_ISDIR(st.st_mode) && (st.st_mode & 07777) != 0700) (void)::chmod(it->path().c_str(), 0700);
    else if (S_ISREG(st.st_mode) && (st.st_mode & 07777) != 0600) (void)::chmod(it->path().c_str(), 0600);
  }
}

void set_vault_root(const fs::path &root) { g_vault_root = root; }
const fs::path &vault_root() { return g_vault_root; }

fs::path default_vault() { return g_app_root / "rivizoz"; }

void seed_default_vault(const fs::path &seed, const fs::path &target) {
  // Any existing entry, even a plain file, stops the seeding.
  if (fs::exists(target)) return;  // the user owns it from now on
  std::error_code ec;
  if (!fs::is_directory(seed, ec)) {
    fs::create_directories(target);
    return;
  }
  // Build it beside the target and rename at the end, so a failed copy never leaves half a vault.
  fs::path staging = target;
  // The pid suffix keeps two starting processes from sharing one staging folder; a leftover from
  // an earlier run with the same pid is removed first.
  staging += ".seeding-" + std::to_string(::getpid());
  fs::remove_all(staging, ec);
  fs::create_directories(staging);
  for (auto it = fs::recursive_directory_iterator(seed); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path rel = fs::relative(it->path(), seed);
    if (it->is_directory()) {
      fs::create_directories(staging / rel);
    } else if (it->path().filename() != ".gitkeep") {
      fs::create_directories((staging / rel).parent_path());
      fs::copy_file(it->path(), staging / rel, fs::copy_options::overwrite_existing);
    }
  }
  fs::rename(staging, target);
}

fs::path choose_vault_root(const std::string &notes_folder, const fs::path &fallback) {
  std::error_code ec;
  // An empty value, or one that is not an existing folder, falls back without an error.
  if (!notes_folder.empty() && fs::is_directory(notes_folder, ec)) return fs::path(notes_folder);
  return fallback;
}

}  // namespace ossel::frame
