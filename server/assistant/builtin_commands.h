// The slash commands every user has (listed in Help). Those that act — /task, /save, /remember,
// /wrong — run without a model, like the verbs; /new and /skill become a plain instruction for the
// model to call its command or skill tool. A user's own command file of the same name wins.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "server/assistant/verbs.h"

namespace ossel::assistant {

// Runs /task, /save, /remember or /wrong; nothing for any other text. A command without its
// argument answers with how to use it.
std::optional<verb_event> run_builtin_command(std::string_view text, local_dt now = day::now_local());

// The instruction /new or /skill stands for; nothing for any other text.
std::optional<std::string> builtin_prompt(std::string_view text);

}  // namespace ossel::assistant
