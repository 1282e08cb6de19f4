#include "server/day/task_ops.h"

#include <exception>

#include "server/day/reminders.h"
#include "server/day/timeline.h"
#include "server/frame/domain_error.h"
#include "server/frame/file_lock.h"
#include "server/frame/pattern.h"
#include "server/frame/text.h"
#include "server/vault/daily.h"
#include "server/vault/logs.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"

namespace ossel::day {

using frame::domain_error;
using frame::fault_kind;

namespace {

// One line of a note as byte offsets: its text, and where the next line starts.
struct line_span {
  std::size_t begin = 0, end = 0, next = 0;
};

// The first line equal to `raw` (trailing white space aside), split exactly as the day route
// splits the note, so a line the day view was given is found again.
std::optional<line_span> _find_line(std::string_view text, std::string_view raw) {
  const std::string_view target = frame::trim_right(raw);
  const auto lines = frame::split_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (frame::trim_right(lines[i]) != target) continue;
    const std::size_t begin = static_cast<std::size_t>(lines[i].data() - text.data());
    const std::size_t next =
        i + 1 < lines.size() ? static_cast<std::size_t>(lines[i + 1].data() - text.data()) : text.size();
    return line_span{begin, begin + lines[i].size(), next};
  }
  return std::nullopt;
}

// The task's text; BAD_INPUT when the line is no task line.
vault::task_line _task_of(std::string_view raw) {
  auto t = vault::parse_task_line(raw);
  if (!t || frame::trim(raw).empty()) throw domain_error(fault_kind::BAD_INPUT, "not a task line: " + vault::quoted(raw));
  return *t;
}

// The daily's text under its lock, or nothing when there is no note.
std::optional<std::string> _read_daily(const std::string &path) {
  try {
    return vault::read_note(path);
  } catch (const frame::domain_error &e) {
    if (e.fault == frame::fault_kind::MISSING) return std::nullopt;
    throw;
  }
}

void _write(const std::string &path, const std::string &text) {
  try {
    vault::write_note(path, text);
  } catch (const frame::domain_error &e) {
    throw domain_error(fault_kind::FAILED, std::string("save failed: ") + e.what());
  }
}

void _log(std::string_view event, std::string_view details) {
  vault::log_activity(event, details, to_vault_time(now_local()));
}

}  // namespace

task_toggled set_task_done(local_date date, std::string_view raw, bool done) {
  const auto task = _task_of(raw);
  const std::string path = vault::daily_path(fmt_date(date));
  frame::file_lock lock(vault::abs_path(path));
  auto text = _read_daily(path);
  if (!text) return {task_outcome::NO_NOTE, ""};
  const auto span = _find_line(*text, raw);
  if (!span) return {task_outcome::NO_LINE, ""};
  // The state character between the brackets; everything else of the line stays as it is.
  static const frame::pattern box(R"(^\s*[-*+]\s*\[([ xX])\])");
  const auto m = box.search(std::string_view(*text).substr(span->begin, span->end - span->begin));
  if (!m) throw domain_error(fault_kind::BAD_INPUT, "not a task line: " + vault::quoted(raw));
  const std::size_t at = span->begin + m->begin(1);
  const bool was_done = (*text)[at] != ' ';
  if (was_done != done) {
    (*text)[at] = done ? 'x' : ' ';
    _write(path, *text);
    _log(done ? "task completed" : "task reopened", task.text + "  (in " + path + ")");
  }
  return {task_outcome::CHANGED, text->substr(span->begin, span->end - span->begin)};
}

task_reminded remind_task(local_date date, std::string_view raw, local_dt fire, std::optional<std::string> recur,
                          std::optional<local_dt> end) {
  const auto task = _task_of(raw);
  if (task.text.empty()) throw domain_error(fault_kind::BAD_INPUT, "empty text");
  const std::string path = vault::daily_path(fmt_date(date));
  // The note stays locked from finding the line to removing it, so the line cannot change between.
  frame::file_lock lock(vault::abs_path(path));
  auto text = _read_daily(path);
  if (!text) return {task_outcome::NO_NOTE, "", ""};
  const auto span = _find_line(*text, raw);
  if (!span) return {task_outcome::NO_LINE, "", ""};
  const auto rec = reminders::add(fire, task.text, std::move(recur), end);
  try {
    _write(path, text->erase(span->begin, span->next - span->begin));
  } catch (const std::exception &) {
    // Never a reminder beside the task it was meant to replace.
    reminders::remove(rec.id);
    throw;
  }
  return {task_outcome::CHANGED, announce_reminder(rec, fire, end, now_local()), task.text};
}

}  // namespace ossel::day
