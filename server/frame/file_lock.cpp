#include "server/frame/file_lock.h"

#include <string>
#include <unordered_map>

namespace ossel::frame {

std::string lock_key(const std::filesystem::path &path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec) full = path;
  std::string key = full.lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

namespace {
std::mutex g_table_mutex;
std::unordered_map<std::string, std::weak_ptr<std::recursive_mutex>> g_table;

std::shared_ptr<std::recursive_mutex> _mutex_for(const std::filesystem::path &path) {
  const std::string key = lock_key(path);
  std::lock_guard<std::mutex> g(g_table_mutex);
  auto &slot = g_table[key];
  auto m = slot.lock();
  if (!m) {
    m = std::make_shared<std::recursive_mutex>();
    slot = m;
  }
  // Drop dead entries now and then so the table does not grow with every file ever touched.
  if (g_table.size() > 4096) {
    for (auto it = g_table.begin(); it != g_table.end();) it = it->second.expired() ? g_table.erase(it) : std::next(it);
  }
  return m;
}
}  // namespace

// Recursive, so an operation holding a note's lock may call another that takes it too.
file_lock::file_lock(const std::filesystem::path &path) : _mutex(_mutex_for(path)), _guard(*_mutex) {}

}  // namespace ossel::frame
