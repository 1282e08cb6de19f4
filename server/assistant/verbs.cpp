/*
 * Recognises some chat messages and acts on them directly, so the model is never asked about them.
 * verb_session::offer locks the session and runs each planner in a fixed order; the first plan
 * found is carried out against the vault. The result comes back as a verb_event shaped like a tool
 * call, plus an optional reply text. verb_state carries what later messages need: the last note
 * and whether it is fresh, whether the last capture went to the daily, the last link seen and when
 * the daily was last shown. Actions set those fields and offer clears the short-lived ones after
 * every message.
 */
#include "server/assistant/verbs.h"

#include <exception>

#include "server/day/entry_ops.h"
#include "server/frame/app_paths.h"
#include "server/vault/daily.h"
#include "server/vault/logs.h"
#include "server/vault/notes.h"

namespace ossel::assistant {

namespace {

// The verbs in the order _run_verbs tries them; offer uses the winning verb to decide which state
// flags survive.
enum class _verb { REMINDER, CHECK_OFF, MEMORY, CREATE_NOTE, CAPTURE, SHOW_DAILY };

struct _handled {
  _verb verb;
  verb_event event;
};

// ---- actions ---------------------------------------------------------------------------------

// Runs `act`: its status text is the result and, after `mark`, the reply; a failure is reported in both.
template <class Act>
verb_event _status_event(verb_event ev, const char *mark, const char *failed, Act act) {
  // On success, the status text is both the tool result and, after the mark, the reply. On a
  // throw, the result becomes "error: <what>" and the reply becomes `failed` followed by the same
  // text.
  try {
    ev.result = act();
    ev.reply = mark + ev.result;
  } catch (const std::exception &e) {
    ev.result = std::string("error: ") + e.what();
    ev.reply = std::string(failed) + e.what();
  }
  return ev;
}

verb_event _do_check_off_verb(const check_off_request &plan, local_dt now) {
  // The args use the complete_task tool's names, match and all, so the event reads like that call.
  // The empty path means today's daily.
  return _status_event({"complete_task", {{"match", plan.match}, {"all", plan.all}}, "", ""}, "\u2713 ",
                       "couldn't check off: ",
                       [&] { return vault::complete_task(plan.match, "", plan.all, day::to_vault_time(now)); });
}

verb_event _do_memory_verb(const std::string &rule, local_dt now) {
  verb_event ev{"remember", {{"rule", rule}}, "", ""};
  try {
    vault::append_memory(rule);
    vault::log_activity("memory rule added", rule, day::to_vault_time(now));
    ev.result = std::string("saved to ") + frame::MEMORY_NOTE + ": " + rule;
    // The reply is fixed. On failure it stays empty, so lines() emits only the tool line carrying
    // the error.
    ev.reply = "noted.";
  } catch (const std::exception &e) {
    ev.result = std::string("error: ") + e.what();
  }
  return ev;
}

verb_event _do_create_note_verb(const note_request &plan, local_dt now, verb_state &state) {
  verb_event ev{"create_note", {{"path", plan.path}}, "", ""};
  try {
    // An existing note is left untouched and state is not updated; this is reported as a normal
    // reply, not as an error.
    if (vault::exists(plan.path)) {
      ev.result = "note already exists: " + plan.path;
      ev.reply = "`" + plan.path + "` already exists.";
      return ev;
    }
    const auto t = day::to_vault_time(now);
    // The heading drops the path's last three characters, the .md suffix; for example,
    // "Projects/Ideas.md" gives "# Projects/Ideas".
    std::string content = "# " + plan.path.substr(0, plan.path.size() - 3) + "\n\n" + vault::attribution_line(t);
    if (!plan.body.empty()) content += "\n" + plan.body;
    content += "\n";
    vault::write_note(plan.path, content);
    vault::log_activity("note created", plan.path, t);
    // Recording the note lets the next message's capture plan aim at it while last_note_fresh
    // holds.
    state.last_note = plan.path;
    state.last_note_fresh = true;
    ev.result = "created " + plan.path;
  } catch (const std::exception &e) {
    ev.result = std::string("error: ") + e.what();
    ev.reply = "couldn't create `" + plan.path + "`: " + e.what();
  }
  return ev;
}

verb_event _do_capture_verb(const capture_request &plan, local_dt now, verb_state &state) {
  verb_event ev{"append_to_note", {{"path", plan.target}, {"content", plan.content}}, "", ""};
  try {
    const auto t = day::to_vault_time(now);
    // Checked before appending, so the result can say "created" when the append itself made the
    // note.
    const bool existed = vault::exists(plan.target);
    vault::append_note(plan.target, vault::attributed_block(plan.content, t));
    vault::log_activity("note appended", plan.target, t);
    state.last_capture_daily = plan.daily;
    state.last_note = plan.target;
    state.last_note_fresh = true;
    ev.result = (existed ? "added to " : "created ") + plan.target;
  } catch (const std::exception &e) {
    ev.result = std::string("error: ") + e.what();
    ev.reply = "couldn't add to `" + plan.target + "`: " + e.what();
  }
  return ev;
}

verb_event _do_show_daily_verb(local_dt now, verb_state &state) {
  const std::string path = vault::daily_path(day::to_vault_time(now));
  // Recorded for show_daily_decision; offer clears it as soon as any other message follows.
  state.last_show_daily = now;
  return verb_event{"open_inline_note", {{"path", path}}, "opened " + path, ""};
}

// Planner, then action, for each verb in order.
std::optional<_handled> _run_verbs(std::string_view text, local_dt now, verb_state &state) {
  // A planner that throws counts as no plan, so the message moves on to the next verb.
  auto guarded = [](auto &&planner) -> decltype(planner()) {
    try {
      return planner();
    } catch (const std::exception &) {
      return {};  // a planner that fails on odd input leaves the message to the next verb
    }
  };
  // The first planner that returns a plan wins. A message that both the reminder and capture
  // planners would accept therefore becomes a reminder.
  if (auto p = guarded([&] { return reminder_plan(text, now); }))
    return _handled{_verb::REMINDER, reminder_verb_event(p->when, p->text)};
  if (auto p = guarded([&] { return complete_task_plan(text); }))
    return _handled{_verb::CHECK_OFF, _do_check_off_verb(*p, now)};
  if (auto p = guarded([&] { return remember_rule(text); }))
    return _handled{_verb::MEMORY, _do_memory_verb(*p, now)};
  if (auto p = guarded([&] { return create_note_plan(text); }))
    return _handled{_verb::CREATE_NOTE, _do_create_note_verb(*p, now, state)};
  if (auto p = guarded([&]() -> std::optional<capture_request> {
        // The daily path is computed from `now` on each message, so a capture near midnight
        // targets the current day's note.
        const std::string daily = vault::daily_path(day::to_vault_time(now));
        return capture_plan(text, state.last_capture_daily, state.last_url, daily, state.last_note,
                            state.last_note_fresh);
      }))
    return _handled{_verb::CAPTURE, _do_capture_verb(*p, now, state)};
  // The boolean decision is wrapped in an optional only so that `guarded` can map a throw to "no
  // plan".
  if (guarded([&]() -> std::optional<bool> {
        if (show_daily_decision(text, state.last_show_daily)) return true;
        return std::nullopt;
      }))
    return _handled{_verb::SHOW_DAILY, _do_show_daily_verb(now, state)};
  return std::nullopt;
}

}  // namespace

verb_event reminder_verb_event(local_dt when, const std::string &text) {
  // A one-shot reminder: stored, armed and logged as "reminder set" by the day planner.
  return _status_event({"set_reminder", {{"text", text}, {"when", day::fmt_minute(when)}}, "", ""}, "\u23f0 ",
                       "couldn't set reminder: ", [&] {
                         // Only the status text of add_entry's result is kept as the tool result.
                         return day::add_entry({.text = text, .at = when, .mode = day::add_mode::PLANNED}).status;
                       });
}

std::vector<frame::ordered_json> verb_event::lines() const {
  std::vector<frame::ordered_json> out;
  out.push_back({{"type", "tool"}, {"name", name}, {"args", args}, {"result", result}});
  // The tool line is always emitted; the text line is emitted only when there is a reply.
  if (!reply.empty()) out.push_back({{"type", "text"}, {"chunk", reply}});
  return out;
}

std::optional<verb_event> verb_session::offer(std::string_view text, local_dt now) {
  // The source scope is taken before the lock, so every vault write made in this call is kept as
  // the assistant's.
  vault::write_source_scope source(vault::write_source::ASSISTANT);
  std::lock_guard lock(_mutex);
  auto handled = _run_verbs(text, now, _state);

  // Flags that only last until the next message some other verb (or the model) handles.
  const bool by_note_verb = handled && (handled->verb == _verb::CREATE_NOTE || handled->verb == _verb::CAPTURE);
  // last_note_fresh lasts one message. For example, after a capture, a reminder message clears it,
  // so a later capture no longer defaults to that note.
  if (!by_note_verb) _state.last_note_fresh = false;
  if (!handled || handled->verb != _verb::SHOW_DAILY) _state.last_show_daily.reset();
  try {
    const auto links = find_links(text);
    // Only the last link in the message is kept, and it is taken even when no verb handled the
    // message. Because this runs after _run_verbs, capture planning sees the previous message's
    // link.
    if (!links.empty()) _state.last_url = clean_link(links.back());
  } catch (const std::exception &) {
    // Remembering a link is a convenience; the message itself is already handled.
  }
  if (!handled) return std::nullopt;
  return std::move(handled->event);
}

verb_state verb_session::state() const {
  // Returns a copy taken under the lock, so the caller gets a consistent snapshot.
  std::lock_guard lock(_mutex);
  return _state;
}

}  // namespace ossel::assistant
