#include "server/vault/daily_merge.h"

#include <algorithm>
#include <optional>
#include <set>

#include "server/frame/file_lock.h"
#include "server/frame/log.h"
#include "server/frame/pattern.h"
#include "server/frame/text.h"
#include "server/vault/conflict_names.h"
#include "server/vault/daily.h"
#include "server/vault/history.h"
#include "server/vault/logs.h"
#include "server/vault/notes.h"

namespace ossel::vault {

namespace {

struct split_text {
  std::vector<std::string_view> lines;
  bool final_newline = false;
};

split_text _split(std::string_view text) {
  split_text out;
  if (text.empty()) return out;
  out.final_newline = text.back() == '\n';
  if (out.final_newline) text.remove_suffix(1);
  for (std::size_t at = 0;;) {
    const auto nl = text.find('\n', at);
    out.lines.push_back(text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  return out;
}

// What makes two lines the same line: the text without trailing blanks; a task without its state.
std::string _key(std::string_view line) {
  line = frame::trim_right(line);
  if (const auto t = parse_task_line(line)) {
    const auto open = line.find('[');
    return "task:" + std::string(line.substr(0, open)) + std::string(line.substr(open + 3));
  }
  return std::string(line);
}

// The header: "key : value" lines up to the first blank line; their keys.
std::vector<std::string> _header_keys(const std::vector<std::string_view> &lines) {
  static const frame::pattern field(R"(^(\w+)\s*:)");
  std::vector<std::string> keys;
  for (const auto line : lines) {
    if (frame::trim(line).empty()) break;
    const auto m = field.search(line);
    if (!m) break;
    keys.emplace_back(frame::to_lower(m->view(1)));
  }
  return keys;
}

}  // namespace

std::string union_lines(std::string_view mine, std::string_view theirs) {
  const split_text a = _split(mine), b = _split(theirs);
  std::vector<std::string> out(a.lines.begin(), a.lines.end());
  std::vector<std::string> keys;
  keys.reserve(out.size());
  for (const auto &l : out) keys.push_back(_key(l));
  const auto mine_header = _header_keys(a.lines);
  const auto their_header = _header_keys(b.lines);

  std::set<std::string> their_keys;
  for (const auto line : b.lines) their_keys.insert(_key(line));

  std::size_t anchor = 0;  // where the next line only `theirs` has goes
  for (std::size_t i = 0; i < b.lines.size(); ++i) {
    const std::string_view line = b.lines[i];
    if (i < their_header.size() &&
        std::find(mine_header.begin(), mine_header.end(), their_header[i]) != mine_header.end())
      continue;  // a header field both have: mine is kept
    const std::string key = _key(line);
    auto at = std::find(keys.begin() + static_cast<std::ptrdiff_t>(anchor), keys.end(), key);
    if (at == keys.end()) at = std::find(keys.begin(), keys.end(), key);
    if (at != keys.end()) {
      const auto pos = static_cast<std::size_t>(at - keys.begin());
      // A task done on either device stays done.
      if (key.starts_with("task:")) {
        const auto t = parse_task_line(line);
        if (t && t->done && !parse_task_line(out[pos])->done) out[pos] = std::string(line);
      }
      anchor = std::max(anchor, pos + 1);
      continue;
    }
    if (frame::trim(line).empty()) continue;  // a blank line only separates: never added alone
    // Lines only mine has at the same place were added there too: mine come first.
    while (anchor < out.size() && !their_keys.contains(keys[anchor])) ++anchor;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(anchor), std::string(line));
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(anchor), key);
    ++anchor;
  }
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) text += '\n';
    text += out[i];
  }
  if (a.final_newline || (a.lines.empty() && b.final_newline)) text += '\n';
  return text;
}

std::vector<std::string> merge_daily_copies(std::string_view daily_path) {
  std::vector<std::string> merged;
  const auto copies = conflict_copies(daily_path);
  if (copies.empty()) return merged;
  // Two requests of the day view at once merge each copy once.
  frame::file_lock lock(abs_path(daily_path));
  for (const auto &c : conflict_copies(daily_path)) {
    try {
      const std::string copy = read_note(c.path);
      std::string mine;
      try {
        mine = read_note(daily_path);
      } catch (const domain_error &e) {
        if (e.fault != fault_kind::MISSING) throw;
      }
      const std::string next = union_lines(mine, copy);
      {
        write_source_scope scope(write_source::DAY);
        if (next != mine) write_note(daily_path, next);
        delete_note(c.path);  // into the trash, restorable
      }
      log_activity("conflict copy merged", c.path + " \u2192 " + std::string(daily_path));
      merged.push_back(c.path);
    } catch (const domain_error &e) {
      frame::log_error("cannot merge " + c.path + " into " + std::string(daily_path) + ": " + e.what());
    }
  }
  return merged;
}

}  // namespace ossel::vault
