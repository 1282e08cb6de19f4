// The chat route: the context put in front of the conversation (a stable static prefix and a
// per-turn dynamic prefix), the message list handed to the provider, and POST /chat, GET /chatlog.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "server/assistant/tools.h"
#include "server/day/clock.h"
#include "server/frame/http.h"
#include "server/frame/json_text.h"

namespace ossel::assistant::chat {

using frame::ordered_json;

inline constexpr std::size_t ACTIVE_NOTE_MAX_CHARS = 6000;
inline constexpr std::size_t ACTIVITY_MAX_CHARS = 2000;
inline constexpr std::size_t STREAM_RESULT_MAX_CHARS = 800;
// The conversation the model sees: at most this many recent messages and characters of text (the
// day's log on disk keeps every turn).
inline constexpr std::size_t HISTORY_MAX_MESSAGES = 40;
inline constexpr std::size_t HISTORY_MAX_CHARS = 24000;

extern const char *const SYSTEM_PROMPT;
// The self-description around its model line.
extern const char *const SELF_DESCRIPTION_HEAD;
extern const char *const SELF_DESCRIPTION_TAIL;

struct ChatMessage {
  std::string role;
  std::string content;
  std::vector<std::string> images;
};

struct ChatReq {
  std::vector<ChatMessage> messages;
  std::optional<std::string> activeNotePath;
};

// Reads and checks a request body; a body that does not fit throws frame::validation_error.
ChatReq parse_chat_req(const frame::request &req);

// System prompt, memory note, folder list: what stays the same from turn to turn.
std::string build_static_prefix();

// Date line, self-description, today's activity, recent note changes, agenda, tool discipline,
// active note. Refreshes the snapshots of the notes whose changes it offers.
std::string build_dynamic_prefix(const std::optional<std::string> &active_note_path, day::local_dt now);

// The parts of the dynamic prefix; each returns "" when it is left out.
std::string date_line(day::local_dt now);
std::string model_line();
std::string self_description();
std::string activity_section(day::local_dt now);
std::string agenda_section(day::local_dt now);
std::string active_note_section(const std::optional<std::string> &active_note_path);
// The last ACTIVITY_MAX_CHARS characters of a text, starting at a line boundary.
std::string cut_activity(std::string text);

// The newest messages that fit HISTORY_MAX_MESSAGES and HISTORY_MAX_CHARS, oldest first; the
// last message (the one being answered) is always kept, however long.
std::vector<ChatMessage> recent_history(const std::vector<ChatMessage> &messages);

// One model message per request message (images as content blocks on user messages).
ordered_json conversation_messages(const std::vector<ChatMessage> &messages);

void register_chat_routes(frame::router &r, tools::panel &host);

}  // namespace ossel::assistant::chat
