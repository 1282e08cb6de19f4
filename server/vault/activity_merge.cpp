/*
 * Finds the per-device copies of a day's activity log and interleaves their lines by time stamp.
 * day_log_files lists the log's folder once and keeps names of the form "<stem>.<hex id>.md",
 * sorted. merge_activity reads a stamp off each line with _stamp and stable-sorts all lines by the
 * last stamp seen in their own text. Unstamped continuation lines therefore travel with the entry
 * above them.
 */
#include "server/vault/activity_merge.h"

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "server/vault/paths.h"

namespace ossel::vault {

namespace {

// A device part is 8 to 32 lowercase hex digits; uppercase letters fail.
bool _device_part(std::string_view s) {
  return s.size() >= 8 && s.size() <= 32 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Gives -1 for an empty run or for any non-digit, so callers test a single value; "07" gives 7.
int _digits(std::string_view s) {
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return s.empty() ? -1 : v;
}

// "YYYY-MM-DD h:mm AM" at the line's start → YYYYMMDD * 1440 + minute of the day; -1 without one.
std::int64_t _stamp(std::string_view line) {
  // The shortest stamp, "YYYY-MM-DD h:mm AM", is 18 bytes, which keeps the fixed offsets below
  // inside the line.
  if (line.size() < 18 || line[4] != '-' || line[7] != '-' || line[10] != ' ') return -1;
  const int y = _digits(line.substr(0, 4)), mo = _digits(line.substr(5, 2)), d = _digits(line.substr(8, 2));
  const auto colon = line.find(':', 11);
  // A colon past offset 13 would mean an hour of three or more digits.
  if (y < 0 || mo < 0 || d < 0 || colon == std::string_view::npos || colon > 13) return -1;
  int h = _digits(line.substr(11, colon - 11));
  const int mi = _digits(line.substr(colon + 1, 2));
  const std::string_view half = line.substr(colon + 3, 3);
  if (h < 1 || h > 12 || mi < 0 || (half != " AM" && half != " PM")) return -1;
  // Both 12 AM and 12 PM reduce to 0 before the PM shift, giving 0 and 12; 3 PM gives 3 + 12 = 15.
  h = h % 12 + (half == " PM" ? 12 : 0);
  // Whole days count 1440 minutes each, so integer order equals time order; 9:05 PM adds 21 * 60 +
  // 5 = 1265.
  return (std::int64_t{y} * 10000 + mo * 100 + d) * 1440 + h * 60 + mi;
}

}  // namespace

std::vector<std::string> day_log_files(const std::string &day_file) {
  const auto slash = day_file.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : day_file.substr(0, slash + 1);
  // Drops the last three bytes as ".md": "logs/day.md" gives folder "logs/" and stem "day".
  const std::string stem = day_file.substr(folder.size(), day_file.size() - folder.size() - 3);
  std::vector<std::string> out;
  DIR *d = ::opendir(abs_path(folder.empty() ? "." : folder).c_str());
  if (!d) return out;
  while (const dirent *e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    // Besides the stem, the name needs a dot and ".md", with at least one byte between them for
    // the device part.
    if (name.size() <= stem.size() + 4 || !name.starts_with(stem) || name[stem.size()] != '.' || !name.ends_with(".md"))
      continue;
    if (_device_part(name.substr(stem.size() + 1, name.size() - stem.size() - 4))) out.push_back(folder + std::string(name));
  }
  ::closedir(d);
  // readdir returns entries in no set order, so sorting gives a stable listing.
  std::sort(out.begin(), out.end());
  return out;
}

std::string merge_activity(const std::vector<std::string> &texts) {
  const auto filled = std::count_if(texts.begin(), texts.end(), [](const auto &t) { return !t.empty(); });
  // With zero or one non-empty text, that text comes back byte for byte, final newline or not.
  if (filled <= 1) {
    for (const auto &t : texts)
      if (!t.empty()) return t;
    return "";
  }
  struct line {
    std::int64_t stamp;
    std::string_view text;
  };
  std::vector<line> lines;
  for (const auto &t : texts) {
    // Lines before a text's first stamp keep -1 and sort ahead of every stamped line.
    std::int64_t last = -1;
    for (std::size_t at = 0; at < t.size();) {
      auto nl = t.find('\n', at);
      if (nl == std::string::npos) nl = t.size();
      const std::string_view text(t.data() + at, nl - at);
      if (const auto s = _stamp(text); s >= 0) last = s;
      lines.push_back({last, text});
      at = nl + 1;
    }
  }
  // A stable sort keeps equal stamps in input order: the lines of one minute stay in `texts`
  // order, and an unstamped line stays behind the line it followed.
  std::stable_sort(lines.begin(), lines.end(), [](const line &a, const line &b) { return a.stamp < b.stamp; });
  std::string out;
  for (const auto &l : lines) {
    // Every output line ends in '\n', the last one included, even when its source text had none.
    out.append(l.text);
    out += '\n';
  }
  return out;
}

}  // namespace ossel::vault
