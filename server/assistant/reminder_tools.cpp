/*
 * Implements the assistant's reminder and task tools and the panel's cancel operation. Each tool
 * reads its arguments and refuses with a message naming the tool and "NOT run" when they are
 * missing or malformed. It returns the outcome as text and turns exceptions from the day and vault
 * code into "Error ..." messages. Matching goes through day::reminders::find_by_text; when a match
 * fits several reminders, the request is refused with a list of them unless all is set. Cancelling
 * and completing through a tool go to the panel host.
 */
#include "server/assistant/reminder_tools.h"

#include <chrono>
#include <exception>
#include <optional>

#include "server/assistant/tools.h"
#include "server/day/entry_ops.h"
#include "server/day/parse.h"
#include "server/day/reminders.h"
#include "server/day/scheduler.h"
#include "server/day/timeline.h"
#include "server/frame/text.h"
#include "server/vault/daily.h"
#include "server/vault/logs.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"

namespace ossel::assistant::tools {

namespace chr = std::chrono;
using day::local_dt;

namespace {

// Removes a reminder's task lines from one daily; a missing daily or any failure there is ignored
// because the reminder itself is already gone.
void _drop_task_lines(const std::string &daily, const std::string &text) noexcept {
  try {
    // The catch together with noexcept keeps one note's failure from stopping the cancellation of
    // the remaining reminders.
    vault::delete_checkbox_lines(daily, text, true);
  } catch (const std::exception &) {
    // Nothing to clean up in that note.
  }
}

std::string _candidate_line(std::string_view text, local_dt at) {
  // One indented bullet per candidate: its text, then the weekday and clock time it is due.
  return "  \u2022 " + std::string(text) + "  (at " + day::fmt_weekday(at) + " " + day::fmt_clock(at) + ")";
}

// The refusal that lists every reminder a match fits, one per line, then what to do instead.
template <class Found>
std::string _ambiguous(const Found &found, std::string_view next_step) {
  std::string out = "more than one scheduled reminder matches:";
  for (const auto &t : found) {
    out += '\n';
    out += _candidate_line(t.rec.text.value_or(""), t.at);
  }
  out += '\n';
  out += next_step;
  return out;
}

}  // namespace

// ---- panel operations -----------------------------------------------------------------------

std::string cancel_reminders_matching(std::string_view match, bool mark_all) {
  const auto found = day::reminders::find_by_text(match);
  if (found.empty())
    return "no scheduled reminder matching " + vault::quoted(match) + (frame::trim(match).empty() ? " (none scheduled)" : "");
  if (found.size() > 1 && !mark_all) return _ambiguous(found, "be more specific, or set all=true.");
  const std::string today = vault::daily_path();
  std::string names;
  for (const auto &t : found) {
    const std::string text = t.rec.text.value_or("");
    // Each reminder is unscheduled before its record is removed, and only then are its task lines
    // cleared.
    day::cancel_scheduled(t.rec.id);
    day::reminders::remove(t.rec.id);
    // A blank text would match every task line of the note.
    if (!frame::trim(text).empty()) {
      // Task lines are removed from the daily of the reminder's own date and, when that is not
      // today, from today's daily as well.
      const std::string own = vault::daily_path(day::fmt_date(day::date_of(t.at)));
      _drop_task_lines(own, text);
      if (today != own) _drop_task_lines(today, text);
    }
    vault::log_activity("reminder canceled", text);
    if (!names.empty()) names += ", ";
    names += "'" + text + "'";
  }
  const auto n = found.size();
  // Two matches give, for example, "cancelled 2 reminders — 'a', 'b'"; one match gives "reminder"
  // without the s.
  return "cancelled " + std::to_string(n) + " reminder" + (n == 1 ? "" : "s") + " \u2014 " + names;
}

// ---- tools -----------------------------------------------------------------------------------

std::string set_reminder_tool(const frame::ordered_json &args) {
  const std::string text = trimmed(arg_str(args, "set_reminder", "text"));
  const std::string when_text = trimmed(arg_str(args, "set_reminder", "when"));
  const auto length = arg_str(args, "set_reminder", "length");
  const auto remind = arg_str(args, "set_reminder", "remind");
  const bool daily = arg_bool(args, "set_reminder", "daily").value_or(false);
  if (text.empty()) return "set_reminder NOT run \u2014 no `text` provided. Ask the user what to remind them about.";
  // An unreadable when is refused before anything is added.
  const auto when = day::parse_iso_local(when_text);
  if (!when)
    return "set_reminder NOT run \u2014 `when` must be ISO 8601 local datetime; got " + vault::quoted(when_text) + ".";
  day::add_request r;
  r.text = text;
  r.at = when;
  r.length = length;
  r.remind = remind;
  r.daily = daily;
  r.mode = day::add_mode::REMINDER;
  // With passed set to ASKED_TIME, add_entry can report a past time as PASSED, which becomes a
  // refusal below.
  r.passed = day::passed_by::ASKED_TIME;
  try {
    const auto added = day::add_entry(r);
    if (added.kind == day::entry_kind::PASSED) return "set_reminder NOT run \u2014 `when` (" + when_text + ") is in the past.";
    return "\u23f0 " + added.status;
  } catch (const std::exception &e) {
    return std::string("Error setting reminder: ") + e.what();
  }
}

std::string edit_reminder_tool(const frame::ordered_json &args) {
  const std::string match = trimmed(arg_str(args, "edit_reminder", "match"));
  const auto new_text = arg_str(args, "edit_reminder", "text");
  const std::string when_text = trimmed(arg_str(args, "edit_reminder", "when"));
  const auto length = arg_str(args, "edit_reminder", "length");
  const auto remind = arg_str(args, "edit_reminder", "remind");
  const auto daily = arg_bool(args, "edit_reminder", "daily");
  if (match.empty()) return "edit_reminder NOT run \u2014 provide `match`.";

  const auto found = day::reminders::find_by_text(match);
  if (found.empty()) return "no scheduled reminder matching " + vault::quoted(match);
  // Editing needs exactly one match; unlike cancelling, there is no all flag.
  if (found.size() > 1) return _ambiguous(found, "be more specific.");
  const auto &old = found.front().rec;
  day::edit_request r;
  // An absent or empty text leaves r.text unset.
  if (new_text && !new_text->empty()) r.text = new_text;
  r.allow_empty_text = true;
  // The parsed time is assigned inside the condition; an empty when leaves r.at unset, and an
  // unreadable one is refused.
  if (!when_text.empty() && !(r.at = day::parse_iso_local(when_text)))
    return "edit_reminder NOT run \u2014 `when` must be ISO 8601; got " + vault::quoted(when_text) + ".";
  r.length = length;
  r.remind = remind;
  r.daily = daily;
  r.end_base = day::end_from::CLOCK_TIME;
  try {
    return "\u23f0 " + day::edit_entry(old, r).status;
  } catch (const std::exception &e) {
    return std::string("Error editing reminder: ") + e.what();
  }
}

std::string cancel_reminder_tool(const frame::ordered_json &args, panel &host) {
  const std::string match = trimmed(arg_str(args, "cancel_reminder", "match"));
  const bool all = arg_bool(args, "cancel_reminder", "all").value_or(false);
  // An empty match is accepted only together with all=true.
  if (match.empty() && !all) return "cancel_reminder NOT run \u2014 provide `match` or set `all`=true.";
  try {
    return "\u2713 " + host.cancel_reminder(match, all);
  } catch (const std::exception &e) {
    return std::string("Error cancelling reminder: ") + e.what();
  }
}

std::string complete_task_tool(const frame::ordered_json &args, panel &host) {
  const std::string match = trimmed(arg_str(args, "complete_task", "match"));
  const bool all = arg_bool(args, "complete_task", "all").value_or(false);
  const std::string path = trimmed(arg_str(args, "complete_task", "path"));
  if (match.empty() && !all) return "complete_task NOT run \u2014 provide a `match` substring OR set `all`=true.";
  // Task lines are a note's own words: a private note's must not come back as candidates.
  const std::string target = path.empty() ? vault::daily_path() : path;
  if (vault::is_private(target))
    return "complete_task REFUSED \u2014 " + target +
           " is marked private. The user must untoggle privacy on the note before OSSEL can change it.";
  try {
    return "\u2713 " + host.complete_task(match, path, all);
  } catch (const std::exception &e) {
    return std::string("Error completing task: ") + e.what();
  }
}

}  // namespace ossel::assistant::tools
