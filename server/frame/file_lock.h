// One lock per file path, held for every read-change-write of that file.
#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace ossel::frame {

// The table key of a file's lock: its lexically normal absolute path without a trailing
// separator, so every spelling that resolves to one file shares one lock.
std::string lock_key(const std::filesystem::path &path);

// Holds the lock of one file (by its lexically normal absolute path) while alive.
class file_lock {
 public:
  explicit file_lock(const std::filesystem::path &path);
  file_lock(const file_lock &) = delete;
  file_lock &operator=(const file_lock &) = delete;

 private:
  std::shared_ptr<std::recursive_mutex> _mutex;
  std::unique_lock<std::recursive_mutex> _guard;
};

}  // namespace ossel::frame
