/*
 * Keeps the day's note and its task lines: it picks where a date's note lives, creates or
 * completes the note's header, and reads, checks off or deletes task lines. Every editing path
 * reads the whole note and splits it at "\n" with _split_lf. It then changes the line list and
 * writes it back joined by _join_lf, holding the note's file_lock across the read and the write.
 * Two task grammars coexist: _box_of, the strict prefix used for editing, and the regex of
 * _task_pattern used for reading, which also takes "[X]" and looser spacing. complete_task sits on
 * top of _change_boxes and turns its result into status text and activity log lines.
 */
#include "server/vault/daily.h"

#include <algorithm>

#include "server/frame/app_paths.h"
#include "server/frame/file_lock.h"
#include "server/frame/pattern.h"
#include "server/frame/text.h"
#include "server/vault/logs.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"

namespace ossel::vault {

namespace {

// Always yields at least one element and keeps a trailing empty string after a final newline, so
// _join_lf gives back the exact text: "a\nb\n" → {"a","b",""} → "a\nb\n".
std::vector<std::string> _split_lf(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const auto nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

std::string _join_lf(const std::vector<std::string> &lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// The matching form of check-off and delete: "- [ ]" / "- [x]" right after leading white space.
enum class box { NONE, OPEN, DONE };
// Only lower-case "x" counts as done here; `content` is left untouched unless a box is found, and
// then holds the trimmed rest, e.g. "  - [ ]  Buy milk " gives OPEN and "Buy milk".
box _box_of(std::string_view line, std::string_view &content) {
  const std::string_view l = frame::trim_left(line);
  if (l.size() < 5) return box::NONE;
  const std::string_view head = l.substr(0, 5);
  const box b = head == "- [ ]" ? box::OPEN : head == "- [x]" ? box::DONE : box::NONE;
  if (b != box::NONE) content = frame::trim(l.substr(5));
  return b;
}

enum class change { CHECK_OFF, DELETE };

// Only writes when it changes something: no match returns an empty result, and several matches
// without `mark_all` return them in `ambiguous`; in both cases the note stays as it was.
checkbox_result _change_boxes(std::string_view path, std::string_view match, bool mark_all, change how) {
  const auto p = abs_path(path);
  frame::file_lock lock(p);
  guard_not_dir(p, path);
  const std::string text = read_raw(p);
  std::vector<std::string> lines = _split_lf(text);
  // Lower-cased and trimmed once; an empty needle makes every eligible line a match.
  const std::string needle = frame::to_lower(frame::trim(match));

  std::vector<std::size_t> picked;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view content;
    const box b = _box_of(lines[i], content);
    // Check-off only takes open boxes, so a done line is never picked again; delete takes both
    // states.
    const bool eligible = b == box::OPEN || (how == change::DELETE && b == box::DONE);
    if (eligible && (needle.empty() || frame::to_lower(content).find(needle) != std::string::npos))
      picked.push_back(i);
  }

  checkbox_result out;
  if (picked.empty()) return out;
  if (picked.size() > 1 && !mark_all) {
    for (std::size_t i : picked) out.ambiguous.push_back(lines[i]);
    return out;
  }
  if (how == change::CHECK_OFF) {
    for (std::size_t i : picked) {
      auto &line = lines[i];
      // The first "- [ ]" in the line is the box itself, because _box_of found it right after
      // leading white space, which cannot contain it.
      line.replace(line.find("- [ ]"), 5, "- [x]");
      out.changed.push_back(line);
    }
  } else {
    // `picked` was filled in ascending order, so one pass with `next` separates deleted lines from
    // kept ones and keeps their order.
    std::vector<std::string> kept;
    std::size_t next = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (next < picked.size() && picked[next] == i) {
        out.changed.push_back(lines[i]);
        ++next;
      } else {
        kept.push_back(std::move(lines[i]));
      }
    }
    lines = std::move(kept);
  }
  write_note(path, _join_lf(lines));
  return out;
}

const frame::pattern &_task_pattern() {
  // Accepts any run of white space around "-" and after "]", and "x" in either case; group 2 is
  // the rest without trailing white space and must not be empty.
  static const frame::pattern p(R"(^\s*-\s+\[([ xX])\]\s+(.+?)\s*$)");
  return p;
}

const frame::pattern &_tag_pattern() {
  // Groups 1-3 are the date, 4-5 hour and minute, 6 the AM/PM suffix in any case; whether the
  // values are possible is left to _tag_time.
  static const frame::pattern p(
      "\u23f0\\s+([0-9]{4})-([0-9]{2})-([0-9]{2})\\s+([0-9]{1,2}):([0-9]{2})\\s+([AaPp][Mm])");
  return p;
}

// Rejects impossible values instead of returning them: hour must be 1-12, minute at most 59, and
// the date must pass valid_iso_date. The 12-hour clock maps by hour % 12 plus 12 for PM: 12 AM →
// 0, 12 PM → 12, 3 PM → 15.
std::optional<task_time> _tag_time(const frame::match &m) {
  task_time t;
  t.year = std::stoi(m.str(1));
  t.month = std::stoi(m.str(2));
  t.day = std::stoi(m.str(3));
  const int hour = std::stoi(m.str(4));
  t.minute = std::stoi(m.str(5));
  if (hour < 1 || hour > 12 || t.minute > 59) return std::nullopt;
  if (!valid_iso_date(m.str(1) + "-" + m.str(2) + "-" + m.str(3))) return std::nullopt;
  const bool pm = m.view(6)[0] == 'P' || m.view(6)[0] == 'p';
  t.hour = hour % 12 + (pm ? 12 : 0);
  return t;
}

// A header field counts as present when a line of the header starts with "<name> :" or "<name>:".
bool _has_field(const std::vector<std::string> &header, const std::string &name) {
  for (const auto &line : header) {
    const std::string low = frame::to_lower(line);
    // rfind at 0 is a prefix test; callers pass `name` lower-case, since only the line is lowered.
    if (low.rfind(name + " :", 0) == 0 || low.rfind(name + ":", 0) == 0) return true;
  }
  return false;
}

}  // namespace

daily_outcome ensure_daily(std::string_view path, const local_time &now) {
  frame::file_lock lock(abs_path(path));
  if (!exists(path)) {
    try {
      write_note(path, new_daily_template(now));
    } catch (const domain_error &e) {
      throw domain_error(fault_kind::FAILED, std::string("create failed: ") + e.what());
    }
    return daily_outcome::CREATED;
  }
  std::string text;
  try {
    text = read_note(path);
  } catch (const domain_error &) {
    return daily_outcome::UNCHANGED;
  }
  std::vector<std::string> header;
  // The header ends at the first line that is empty after trimming; a note with no blank line is
  // all header.
  for (auto &line : _split_lf(text)) {
    if (frame::trim(line).empty()) break;
    header.push_back(std::move(line));
  }
  std::string missing;
  // Missing lines go in front of the whole text, "created" before "tags"; e.g. a header with only
  // "tags : x" gets "created : <stamp>\n" prepended, and existing fields keep their values.
  if (!_has_field(header, "created")) missing += "created : " + format_created(now) + "\n";
  if (!_has_field(header, "tags")) missing += "tags : \n";
  if (missing.empty()) return daily_outcome::COMPLETE;
  try {
    write_note(path, missing + text);
  } catch (const domain_error &) {
    return daily_outcome::UNCHANGED;
  }
  return daily_outcome::UPGRADED;
}

bool delete_line(std::string_view path, std::string_view raw) {
  const fs::path abs = abs_path(path);
  const std::string_view target = frame::trim_right(raw);
  // An empty target would match the first blank line, which is no task.
  if (target.empty()) return false;
  frame::file_lock lock(abs);
  std::string text;
  try {
    text = read_note(path);
  } catch (const domain_error &e) {
    if (e.fault == fault_kind::MISSING) return false;
    throw;
  }
  std::vector<std::string> lines = _split_lf(text);
  // Only the first equal line is removed, so repeated copies of a line go one call at a time.
  const auto hit = std::find_if(lines.begin(), lines.end(),
                                [&](const std::string &line) { return frame::trim_right(line) == target; });
  if (hit == lines.end()) return false;
  lines.erase(hit);
  try {
    write_note(path, _join_lf(lines));
  } catch (const domain_error &e) {
    throw domain_error(fault_kind::FAILED, std::string("save failed: ") + e.what());
  }
  return true;
}

std::string daily_path(std::string_view date) {
  std::error_code ec;
  // The error_code overload turns a failed check into false, so the note then lands in the vault
  // root instead of the call throwing.
  const bool has_folder = fs::is_directory(frame::vault_root() / frame::DAILY_FOLDER, ec);
  const std::string name = std::string(date) + ".md";
  return has_folder ? std::string(frame::DAILY_FOLDER) + "/" + name : name;
}

std::string daily_path(const local_time &today) { return daily_path(iso_date(today)); }

std::optional<std::string> get_daily(std::string_view date) {
  try {
    return read_note(daily_path(date));
  } catch (const domain_error &e) {
    if (e.fault == fault_kind::MISSING) return std::nullopt;
    throw;
  }
}

std::optional<std::string> get_daily(const local_time &today) { return get_daily(iso_date(today)); }

std::vector<dated_text> recent_dailies(int n, const local_time &today) {
  std::vector<dated_text> out;
  for (int i = 0; i < n; ++i) {
    // i = 0 is today; n ≤ 0 gives an empty list. A daily that exists but is empty is skipped like
    // a missing one.
    const std::string date = iso_date(add_days(today, -i));
    auto text = get_daily(date);
    if (text && !text->empty()) out.push_back({date, std::move(*text)});
  }
  return out;
}

std::string new_daily_template(const local_time &t) { return "created : " + format_created(t) + "\ntags : \n\n"; }

std::optional<task_line> parse_task_line(std::string_view line) {
  const auto m = _task_pattern().search(line);
  if (!m) return std::nullopt;
  task_line out;
  // Group 1 is " ", "x" or "X", so anything but a space means done.
  out.done = m->view(1) != " ";
  const std::string rest = m->str(2);
  // Only the first tag sets `when`, and an impossible time leaves it unset, yet every tag is
  // removed from the text; e.g. "call" with a tag ending "3:05 pm" gives hour 15, minute 5 and
  // text "call".
  if (const auto tag = _tag_pattern().search(rest)) out.when = _tag_time(*tag);
  out.text = std::string(frame::trim(_tag_pattern().replace_all(rest, "")));
  return out;
}

std::vector<task_line> parse_task_lines(std::string_view text) {
  std::vector<task_line> out;
  for (const auto &line : _split_lf(std::string(text)))
    if (auto t = parse_task_line(line)) out.push_back(std::move(*t));
  return out;
}

checkbox_result toggle_checkboxes(std::string_view path, std::string_view match, bool mark_all) {
  return _change_boxes(path, match, mark_all, change::CHECK_OFF);
}

checkbox_result delete_checkbox_lines(std::string_view path, std::string_view match, bool mark_all) {
  return _change_boxes(path, match, mark_all, change::DELETE);
}

std::string complete_task(std::string_view match, std::string_view path, bool mark_all, const local_time &now) {
  // Today's path is taken from `now`, so the message and the log name the same note that was
  // changed.
  const std::string where = path.empty() ? daily_path(now) : std::string(path);
  checkbox_result r;
  try {
    r = toggle_checkboxes(where, match, mark_all);
  } catch (const domain_error &e) {
    // Every failure becomes message text instead of an exception; a missing note gets its own
    // wording.
    if (e.fault == fault_kind::MISSING) return "no note at " + where + " \u2014 nothing to check off";
    return std::string("couldn't check off: ") + e.what();
  } catch (const std::exception &e) {
    return std::string("couldn't check off: ") + e.what();
  }

  // `ambiguous` is filled only when nothing was edited, so it is answered before `changed`.
  if (!r.ambiguous.empty()) {
    std::string out = "more than one match in " + where + ":";
    for (const auto &line : r.ambiguous) (out += "\n  \u2022 ") += frame::trim(line);
    out += "\nsay 'check them all off', or repeat with the specific text.";
    return out;
  }
  if (r.changed.empty()) {
    if (frame::trim(match).empty()) return "no open tasks in " + where;
    return "no `- [ ] \u2026" + std::string(match) + "\u2026` task found in " + where;
  }
  for (const auto &line : r.changed) {
    std::string_view task = frame::trim(line);
    // Changed lines now carry "- [x]", so that is the prefix removed; at most one prefix is
    // stripped per line.
    for (std::string_view prefix : {"- [ ] ", "* [ ] ", "- [x] ", "* [x] "}) {
      if (task.substr(0, prefix.size()) == prefix) {
        task.remove_prefix(prefix.size());
        break;
      }
    }
    // One activity line per completed task, each naming the note it was in.
    log_activity("task completed", std::string(task) + "  (in " + where + ")", now);
  }
  const std::size_t n = r.changed.size();
  return "checked off " + std::to_string(n) + (n == 1 ? " task in " : " tasks in ") + where;
}

}  // namespace ossel::vault
