/*
 * Runs the built-in slash commands that act without a model, and turns /new and /skill into
 * instructions for the model. Both entry points first pass the text through _builtin, which yields
 * nothing when the text is not a command or when a user's command file of that name loads or fails
 * to load. The acting commands each return a verb_event holding the verb name, its arguments, a
 * result line and a reply. Exceptions from the day and vault calls are caught and turned into
 * "error:" results and a failure reply, never rethrown.
 */
#include "server/assistant/builtin_commands.h"

#include <exception>

#include "server/assistant/commands.h"
#include "server/day/clock.h"
#include "server/day/entry_ops.h"
#include "server/frame/app_paths.h"
#include "server/frame/text.h"
#include "server/vault/daily.h"
#include "server/vault/logs.h"
#include "server/vault/notes.h"

namespace ossel::assistant {

using frame::ordered_json;

namespace {

// A reply that explains the form, without touching anything.
verb_event _usage(const std::string &name, const std::string &form) {
  // The arguments object stays empty; the result shows the form bare, and the reply shows it in
  // backticks.
  return verb_event{name, ordered_json::object(), "usage: " + form, "usage: `" + form + "`"};
}

verb_event _task(const std::string &text, local_dt now) {
  // A reminder skips the append: its plan carries a fire time, which reminder_verb_event takes
  // along with the planned text.
  const auto plan = day::plan_add({.text = text, .now = now, .raw_write_error = true});
  // The reminder writes its own checkbox line to today's daily.
  if (plan.kind == day::entry_kind::REMINDER) return reminder_verb_event(*plan.fire, plan.text);
  // The arguments hold the planned path and line before the write, so an event whose add failed
  // still shows what was meant.
  verb_event ev{"append_to_note", {{"path", plan.path}, {"content", plan.line}}, "", ""};
  try {
    const auto added = day::add_planned(plan);
    ev.result = "added to " + added.path;
    // The reply echoes the user's own words behind a ballot box, not the line actually written.
    ev.reply = "\u2610 " + text;
  } catch (const std::exception &e) {
    ev.result = std::string("error: ") + e.what();
    ev.reply = "couldn't add the task: " + std::string(e.what());
  }
  return ev;
}

verb_event _save(const std::string &args, local_dt now) {
  // The first space, tab or line feed splits path from text: "inbox hello world" gives path
  // "inbox.md" and text "hello world", while "inbox" alone answers with the usage.
  const auto space = args.find_first_of(" \t\n");
  if (space == std::string::npos) return _usage("append_to_note", "/save <path> <text>");
  std::string path = args.substr(0, space);
  const std::string text(frame::trim(std::string_view(args).substr(space)));
  if (text.empty()) return _usage("append_to_note", "/save <path> <text>");
  if (!frame::ends_with_icase_ascii(path, ".md")) path += ".md";
  verb_event ev{"append_to_note", {{"path", path}, {"content", text}}, "", ""};
  try {
    const auto t = day::to_vault_time(now);
    // Checked before the append, so the result can tell "created" from "added to".
    const bool existed = vault::exists(path);
    vault::append_note(path, vault::attributed_block(text, t));
    vault::log_activity("note appended", path, t);
    ev.result = (existed ? "added to " : "created ") + path;
    ev.reply = "saved to " + path;
  } catch (const std::exception &e) {
    ev.result = std::string("error: ") + e.what();
    ev.reply = "couldn't save to `" + path + "`: " + e.what();
  }
  return ev;
}

verb_event _remember(const std::string &rule, local_dt now, const char *event) {
  verb_event ev{"remember", {{"rule", rule}}, "", ""};
  try {
    vault::append_memory(rule);
    vault::log_activity(event, rule, day::to_vault_time(now));
    ev.result = std::string("saved to ") + frame::MEMORY_NOTE + ": " + rule;
    ev.reply = "noted.";
  } catch (const std::exception &e) {
    ev.result = std::string("error: ") + e.what();
    ev.reply = std::string("couldn't save to memory: ") + e.what();
  }
  return ev;
}

// The command's name and argument, unless a user's command file of that name takes it.
std::optional<std::pair<std::string, std::string>> _builtin(std::string_view text) {
  // Text that does not parse as a command is left to the caller.
  auto parsed = commands::parse_input(text);
  if (!parsed) return std::nullopt;
  try {
    if (commands::load(parsed->first)) return std::nullopt;
  } catch (const std::exception &) {
    // An unreadable user command of that name fails later, in the route, as before.
    return std::nullopt;
  }
  return parsed;
}

}  // namespace

std::optional<verb_event> run_builtin_command(std::string_view text, local_dt now) {
  // The write-source scope is taken before parsing and is held until the call returns.
  vault::write_source_scope source(vault::write_source::ASSISTANT);
  auto cmd = _builtin(text);
  if (!cmd) return std::nullopt;
  const auto &[name, args] = *cmd;
  if (name == "task") return args.empty() ? _usage("append_to_note", "/task <text>") : _task(args, now);
  if (name == "save") return _save(args, now);
  if (name == "remember")
    return args.empty() ? _usage("remember", "/remember <rule>") : _remember(args, now, "memory rule added");
  if (name == "wrong")
    return args.empty() ? _usage("remember", "/wrong <what>")
                        : _remember("Ossel got this wrong before; do not repeat it: " + args, now, "mistake noted");
  return std::nullopt;
}

// Nothing is written here, so no write-source scope is taken.
std::optional<std::string> builtin_prompt(std::string_view text) {
  auto cmd = _builtin(text);
  if (!cmd) return std::nullopt;
  const auto &[name, args] = *cmd;
  if (name == "new")
    return "Create a new slash command with the write_command tool, from this description: " +
           (args.empty() ? std::string("(none given: ask me what the command should do)") : args);
  if (name == "skill")
    return "Draft a Claude Code skill with the write_skill tool, from this description: " +
           (args.empty() ? std::string("(none given: ask me what the skill should do)") : args);
  return std::nullopt;
}

}  // namespace ossel::assistant
