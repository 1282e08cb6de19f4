// Reading a day's activity log written by several devices, one file each.
#pragma once
#include <string>
#include <vector>

namespace ossel::vault {

// Vault paths of the per-device files beside a day's log `day_file` ("<folder>/<date>.md"):
// "<folder>/<date>.<device id>.md", by name.
std::vector<std::string> day_log_files(const std::string &day_file);

// One log from several: a single non-empty text comes back as it is; otherwise every line in time
// order (by its "YYYY-MM-DD h:mm AM" stamp; a line without one stays after the line before it),
// lines of the same minute in the order of `texts`.
std::string merge_activity(const std::vector<std::string> &texts);

}  // namespace ossel::vault
