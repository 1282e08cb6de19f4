// The vault watcher: inotify over every folder of the vault (dot-folders and the sync tools' own
// files left out), reporting what changed in one batch per debounce window, and following moves
// as moves (both ends paired by the kernel's cookie). When the system's watches run out it logs
// once and carries on with what it watches; the interface's periodic checks cover the rest.
#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ossel::vault {

// One debounce window's changes; vault paths, de-duplicated and sorted.
struct vault_change {
  std::vector<std::string> paths;    // files created, changed or removed, and both ends of a move
  std::vector<std::string> folders;  // folders whose listing changed; "" is the vault root
};

struct watcher_options {
  std::chrono::milliseconds debounce{100};
  std::function<void(const vault_change &)> on_change;
  // A note or folder moved inside the vault (vault paths); runs before the window's change is reported.
  std::function<void(const std::string &from, const std::string &to)> on_move;
  std::size_t max_watches = 0;  // 0: as many as the system gives; else a lower ceiling
};

class vault_watcher {
 public:
  // Watches `root` from now on, on a thread of its own.
  vault_watcher(std::filesystem::path root, watcher_options options);
  ~vault_watcher();  // stops the thread and waits for it
  vault_watcher(const vault_watcher &) = delete;
  vault_watcher &operator=(const vault_watcher &) = delete;

  // False when inotify could not be set up at all.
  bool running() const;
  // Folders watched now.
  std::size_t watch_count() const;

 private:
  struct impl;
  std::unique_ptr<impl> _impl;
};

// True for a name the watcher and the lists never show: dot-files and dot-folders (the sync
// tools' ".stfolder", ".syncthing.*.tmp", ".git", the server's own temporary files) and
// Syncthing's older "~syncthing~" temporary files.
bool is_hidden_name(std::string_view name);

// Starts the process-wide watcher over the vault: history follows moved notes and folders, a
// changed note's outside text is kept in history, then `on_change` is told. Later calls do nothing.
void start_vault_watcher(std::function<void(const vault_change &)> on_change);

}  // namespace ossel::vault
