// The day's activity log as tests read it: the server writes one file per device
// ("<date>.<device id>.md"); this joins the day's files in name order, the shared "<date>.md" first.
#pragma once
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace ossel::test {

inline std::string activity_log(const std::filesystem::path &folder, const std::string &date) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(date + ".") && name.ends_with(".md")) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [&](const std::string &a, const std::string &b) {
    return (a == date + ".md") != (b == date + ".md") ? a == date + ".md" : a < b;
  });
  std::string out;
  for (const auto &n : names) out += read_file(folder / n);
  return out;
}

}  // namespace ossel::test
