#include "server/vault/device_id.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "server/frame/app_paths.h"
#include "server/frame/atomic_file.h"

namespace ossel::vault {

namespace {

bool _valid(const std::string &id) {
  return id.size() >= 8 && id.size() <= 32 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string _read_id(const std::filesystem::path &p) {
  std::ifstream in(p);
  std::string id;
  std::getline(in, id);
  return _valid(id) ? id : "";
}

}  // namespace

std::string device_id() {
  static std::mutex m;
  static std::map<std::filesystem::path, std::string> known;  // by data folder
  const auto dir = frame::data_dir();
  std::lock_guard l(m);
  if (const auto it = known.find(dir); it != known.end()) return it->second;
  const auto p = dir / "device-id";
  std::string id = _read_id(p);
  if (id.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    id = frame::random_hex(8);
    // Another server of this installation may make it at the same moment: the first one wins.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const std::string line = id + "\n";
      [[maybe_unused]] const auto n = ::write(fd, line.data(), line.size());
      ::close(fd);
    } else if (const std::string theirs = _read_id(p); !theirs.empty()) {
      id = theirs;
    } else {
      // Unreadable or damaged: replaced, so the id stays the same from now on.
      frame::write_file_atomic(p, id + "\n", {.mode = frame::file_mode::OWNER_ONLY, .sync = true});
    }
  }
  known[dir] = id;
  return id;
}

}  // namespace ossel::vault
