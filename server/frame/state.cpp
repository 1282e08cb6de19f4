#include "server/frame/state.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>

#include "server/frame/app_paths.h"
#include "server/frame/atomic_file.h"
#include "server/frame/file_lock.h"

namespace ossel::frame {

namespace {

fs::path _state_path() { return data_dir() / "state.json"; }

// Reads the file; `broken` tells whether text was there but unusable.
ordered_json _read(const fs::path &p, bool &broken) {
  broken = false;
  std::optional<std::string> read;
  try {
    read = read_own_file(p);  // a link planted in its place is never read through
  } catch (const fs::filesystem_error &) {
    // Unreadable reads as empty, as a missing file does; the next write replaces it.
  }
  if (!read) return ordered_json::object();
  const std::string &text = *read;
  auto v = ordered_json::parse(text, nullptr, false);
  if (v.is_discarded() || !v.is_object()) {
    broken = !text.empty();
    return ordered_json::object();
  }
  return v;
}

void _write(const fs::path &p, const ordered_json &obj, bool broken) {
  if (broken) {
    // Keep what the user had before replacing it: a hand-edited file with a typo is not thrown away.
    const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    std::error_code ec;
    fs::copy_file(p, p.string() + ".bad-" + std::to_string(stamp), fs::copy_options::overwrite_existing, ec);
  }
  // Atomic replace rather than truncate-in-place: a crash mid-write must not lose every setting.
  write_file_atomic(p, dump_ascii(obj), {file_mode::OWNER_ONLY});
}

}  // namespace

ordered_json read_state() {
  const auto p = _state_path();
  file_lock lock(p);
  bool broken = false;
  return _read(p, broken);
}

void set_key(const std::string &key, const ordered_json &value) {
  const auto p = _state_path();
  file_lock lock(p);
  bool broken = false;
  auto obj = _read(p, broken);
  obj[key] = value;
  _write(p, obj, broken);
}

void remove_key(const std::string &key) {
  const auto p = _state_path();
  file_lock lock(p);
  bool broken = false;
  auto obj = _read(p, broken);
  if (!obj.contains(key)) return;
  obj.erase(key);
  _write(p, obj, broken);
}

std::optional<std::string> state_string(const std::string &key) {
  auto s = read_state();
  auto it = s.find(key);
  if (it == s.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace ossel::frame
