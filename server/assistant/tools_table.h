// The one table of tools: a row per tool with what the model is told about it, the function that
// runs it and how its writes are marked. The catalogue, the executor and their tests all read it,
// so adding a tool is adding a row.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/assistant/tools.h"
#include "server/vault/history.h"

namespace ossel::assistant::tools {

// Runs one call; the result text the model reads.
using tool_handler = std::string (*)(const ordered_json &args, panel &host);

// Whether a tool writes, and how its writes are marked.
struct write_mark {
  // The history source its writes are kept under (what makes them undoable as the assistant's);
  // nothing for a tool that only reads.
  std::optional<vault::write_source> source;
  // The argument whose non-empty text gets the attribution line above it; nullptr for none.
  const char *attributed = nullptr;
};

struct tool_row {
  std::string name;
  ordered_json descriptor;  // word for word what the model is told: it decides from this when to call
  tool_handler handler;
  write_mark writes;
};

// Every tool, in the order the model is offered them.
const std::vector<tool_row> &tool_table();

// The row named `name`, or nullptr.
const tool_row *find_tool(std::string_view name);

// Runs a call as `row` says: under its history source, with its attributed argument stamped.
std::string run_tool(const tool_row &row, const ordered_json &args, panel &host);

// ---- the handlers the table points at (their refusals and results are the model's texts) ------

std::string write_command_tool(const ordered_json &args);
std::string write_skill_tool(const ordered_json &args);
std::string remember_tool(const ordered_json &args);
std::string create_folder_tool(const ordered_json &args);
std::string create_note_tool(const ordered_json &args);
std::string append_to_note_tool(const ordered_json &args);
std::string edit_note_tool(const ordered_json &args);
std::string read_note_tool(const ordered_json &args);
std::string read_chatlog_tool(const ordered_json &args);
std::string read_activity_tool(const ordered_json &args);
std::string list_tags_tool(const ordered_json &args);
std::string search_notes_tool(const ordered_json &args);
std::string move_note_tool(const ordered_json &args);
std::string export_pdf_tool(const ordered_json &args, panel &host);
std::string open_inline_note_tool(const ordered_json &args);

}  // namespace ossel::assistant::tools
