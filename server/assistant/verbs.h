// The deterministic verbs: the planners of verbs_plan.h plus the thin actions that write to the
// vault or the reminder store. The chat route offers every new user message to its conversation's
// verb_session and, when a verb handles it, writes the event's lines instead of calling a model.
#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/assistant/verbs_plan.h"
#include "server/frame/json_text.h"

namespace ossel::assistant {

// Tool names of the six verbs, in the order they are tried.
inline constexpr const char *VERBS[] = {"set_reminder",  "complete_task", "remember",
                                         "create_note",   "append_to_note", "open_inline_note"};

// One verb's outcome in the chat-stream form: a tool line, then a text line when `reply` is set.
struct verb_event {
  std::string name;
  frame::ordered_json args;
  std::string result;
  std::string reply;  // empty: no text line; otherwise also the assistant turn of the chat log

  // {"type":"tool","name","args","result"} and, with a reply, {"type":"text","chunk"}.
  std::vector<frame::ordered_json> lines() const;
};

// What the verbs remember between the messages of one conversation (empty when it starts).
struct verb_state {
  bool last_capture_daily = false;
  // The last link the user sent in any chat message (trailing punctuation removed), whether or
  // not a verb handled that message; "add the link to the daily" falls back on it.
  std::optional<std::string> last_url;
  std::optional<std::string> last_note;
  bool last_note_fresh = false;
  std::optional<local_dt> last_show_daily;
};

// The verbs of one conversation. Whoever owns the conversation keeps one and offers it each user
// message, so two conversations never see each other's links, notes or retries.
class verb_session {
 public:
  // Runs the verbs in order on one user message; the first whose planner accepts it acts. Then the
  // flag-clearing rule runs, whether or not a verb acted. A planner that throws counts as no
  // match; an action that fails still handles the message and reports the failure in its line.
  std::optional<verb_event> offer(std::string_view text, local_dt now = day::now_local());

  // A copy of what it remembers now.
  verb_state state() const;

 private:
  // Held for a whole message so that one message's planners and actions see and leave one
  // consistent state.
  mutable std::mutex _mutex;
  verb_state _state;
};

// Sets a one-shot reminder; its set_reminder event, a failure reported in it.
verb_event reminder_verb_event(local_dt when, const std::string &text);

}  // namespace ossel::assistant
