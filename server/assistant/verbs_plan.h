// The planners of the deterministic verbs: pure functions from a chat message (and the few flags
// the verbs carry between messages) to a plan. No file, clock or network access: the present
// time is passed in, so every grammar can be tested with a fixed moment.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/day/clock.h"

namespace ossel::assistant {

using day::local_dt;

// Verb 1: a one-shot reminder at `when` (seconds zero).
struct reminder_request {
  local_dt when;
  std::string text;
};
std::optional<reminder_request> reminder_plan(std::string_view text, local_dt now);

// Verb 2: check off the open tasks matching `match`, or every open task when `all`.
struct check_off_request {
  std::string match;
  bool all = false;
};
std::optional<check_off_request> complete_task_plan(std::string_view text);

// Verb 3: the rule to keep in the memory note.
std::optional<std::string> remember_rule(std::string_view text);

// Verb 4: a new note at the vault root.
struct note_request {
  std::string path;
  std::string body;
};
std::optional<note_request> create_note_plan(std::string_view text);

// Verb 5: what a capture appends where.
struct capture_request {
  std::string target;
  std::string content;
  bool daily = false;
};
std::optional<capture_request> capture_plan(std::string_view text, bool last_capture_daily,
                                            const std::optional<std::string> &last_url, std::string_view daily_path,
                                            const std::optional<std::string> &last_note, bool last_note_fresh);

// Verb 6: whether the message asks to see today's daily note (or retries right after that).
bool show_daily_decision(std::string_view text, const std::optional<local_dt> &last_show_daily);

// Shared grammar pieces, exposed for the verb state and for tests.

// Trimmed message, or nothing when it is empty, a question or not valid UTF-8.
std::optional<std::string_view> statement(std::string_view text);

// The message with the leading fillers ("ok so just …") removed as a run.
std::string_view strip_fillers(std::string_view text);

// Every http(s) link of the text ("http://" or "https://" and what follows up to white space), in
// order, as written; and their byte ranges.
std::vector<std::string> find_links(std::string_view text);
std::vector<std::pair<std::size_t, std::size_t>> link_ranges(std::string_view text);

// A link without trailing ".", ",", ")", ";" or "]".
std::string clean_link(std::string_view link);

}  // namespace ossel::assistant
