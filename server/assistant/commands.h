// Slash commands and skills: prompt templates kept as "<name>.md" files in <data>/commands, the
// parsing of "/name args" messages, placeholder expansion, and the skill documents drafted into
// the vault for an outside coding assistant.
#pragma once
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/vault/clock.h"

namespace ossel::assistant::commands {

// A broken name rule; the text is what the user or the model sees.
struct command_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct command {
  std::string name;         // front matter `name`, else the file name without ".md"
  std::string description;  // front matter `description`, else empty
  std::string body;
  std::filesystem::path path;
};

struct command_summary {
  std::string name;
  std::string description;
};

// A command file split into its front-matter keys (later keys win) and its body.
struct command_file {
  std::vector<std::pair<std::string, std::string>> keys;
  std::string body;
  const std::string *key(std::string_view k) const;
};

// The placeholder values of one expansion; the last two only when the body uses them.
struct command_context {
  std::string user;
  std::string date;
  std::string args;
  std::optional<std::string> active_note;
  std::optional<std::string> dailies;
};

// <data>/commands (not created here).
std::filesystem::path commands_dir();

// One or more of a-z, 0-9 and "-".
bool valid_name(std::string_view name);

// Reads a command file's text (CR LF already made LF).
command_file parse_command_file(std::string_view text);

// The command "<name>.md" directly inside the commands folder, or nothing. A file that is not
// UTF-8 throws.
std::optional<command> load(std::string_view name);

// name and description of every "*.md" file of the folder, by file name; none without a folder.
std::vector<command_summary> list_all();

// Creates or replaces "<name>.md" and returns its full path; command_error on a bad name.
std::filesystem::path save(std::string_view name, std::string_view description, std::string_view body);

// The skill document for the vault; command_error on a bad name.
std::string skill_doc(std::string_view name, std::string_view description, std::string_view body);

// "/name args" → {name, args}; nothing when the text is no command.
std::optional<std::pair<std::string, std::string>> parse_input(std::string_view text);

// The user's display name (state.json `display_name`) or the login name.
std::string user_name();

// The placeholder values for one expansion of `body`.
command_context build_context(std::string_view body, std::string_view args,
                              const std::optional<std::string> &active_note,
                              const vault::local_time &today = vault::local_now());

// The body with each computed placeholder replaced, in the fixed order, one after the other.
std::string expand(std::string_view body, const command_context &ctx);

// The chat route's step: the expansion of a "/name args" message naming an existing command, or
// nothing. `active_note_path` is the note the interface shows; a private note counts as none.
std::optional<std::string> expand_message(std::string_view text, const std::optional<std::string> &active_note_path,
                                          const vault::local_time &today = vault::local_now());

// The results of the write_command and write_skill tools (empty arguments count as missing).
std::string write_command_tool(std::string_view name, std::string_view description, std::string_view body);
std::string write_skill_tool(std::string_view name, std::string_view description, std::string_view body);

}  // namespace ossel::assistant::commands
