// The tool executor: the attribution wrapper and the base executor of tools 1 to 15 plus the two
// reminder tools that reach the panel bridge (cancel_reminder, complete_task).
#include "server/assistant/tools.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "server/assistant/commands.h"
#include "server/assistant/chat_privacy.h"
#include "server/assistant/reminder_tools.h"
#include "server/frame/text.h"
#include "server/vault/logs.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"
#include "server/vault/relink.h"
#include "server/vault/search.h"
#include "server/vault/tags.h"

namespace ossel::assistant::tools {

namespace {

constexpr std::size_t READ_MAX_CHARS = 4000;

bool _is_md(std::string_view path) { return frame::ends_with_icase_ascii(path, ".md"); }

// Long notes are cut so one read cannot crowd out the conversation.
std::string _cut_for_read(const std::string &text) {
  if (frame::utf8_length(text) <= READ_MAX_CHARS) return text;
  return frame::utf8_prefix(text, READ_MAX_CHARS) + "\n[...truncated]";
}

// The part of a vault path before its last "/" ("" for the root).
std::string_view _parent(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// ---- tools 1 to 3 ------------------------------------------------------------------------------

// write_command and write_skill: the same three texts for their writer.
template <class Write>
std::string _write_doc(const ordered_json &args, const char *tool, Write write) {
  return write(_arg_str(args, tool, "name").value_or(""), _arg_str(args, tool, "description").value_or(""),
               _arg_str(args, tool, "body").value_or(""));
}

std::string _remember(const ordered_json &args) {
  const std::string note = _arg_str(args, "remember", "note").value_or("");
  try {
    return "Remembered (saved to dudozez.md): " + vault::append_memory(note);
  } catch (const std::exception &e) {
    return std::string("Error saving to memory: ") + e.what();
  }
}

// ---- tools 4 to 7: writing -------------------------------------------------------------------

std::string _create_folder(const ordered_json &args) {
  const std::string path = _trimmed(_arg_str(args, "create_folder", "path"));
  if (path.empty()) return "create_folder NOT run \u2014 no folder path was given.";
  try {
    if (!vault::make_folder(path)) return "create_folder NOT run \u2014 invalid path '" + path + "'.";
  } catch (const std::exception &e) {
    return std::string("Error creating folder: ") + e.what();
  }
  vault::log_activity("folder created", path);
  return "Created folder: " + path;
}

std::string _create_note(const ordered_json &args) {
  const std::string path = _trimmed(_arg_str(args, "create_note", "path"));
  const std::string content = _arg_str(args, "create_note", "content").value_or("");
  if (!_is_md(path))
    return "create_note NOT run \u2014 no valid note path was given. If the user is just chatting and didn't ask to "
           "create a specific note, don't call tools at all; just reply normally.";
  try {
    if (vault::exists(path)) return "Refused: note '" + path + "' already exists. Use append_to_note instead.";
    vault::write_note(path, content);
  } catch (const std::exception &e) {
    return std::string("Error creating note: ") + e.what();
  }
  vault::log_activity("note created", path);
  return "Created note: " + path;
}

std::string _append_to_note(const ordered_json &args) {
  const std::string path = _trimmed(_arg_str(args, "append_to_note", "path"));
  const std::string content = _arg_str(args, "append_to_note", "content").value_or("");
  if (!_is_md(path))
    return "append_to_note NOT run \u2014 no valid note path. If this isn't an explicit request to write to a "
           "specific note, don't call tools; just reply normally.";
  if (vault::is_private(path))
    return "append_to_note REFUSED \u2014 " + path +
           " is marked private. The user must untoggle privacy on the note before OSSEL can write to it.";
  try {
    vault::append_note(path, content);
  } catch (const std::exception &e) {
    return std::string("Error appending: ") + e.what();
  }
  vault::log_activity("note appended", path);
  return "Appended to: " + path;
}

std::string _edit_note(const ordered_json &args) {
  const std::string path = _trimmed(_arg_str(args, "edit_note", "path"));
  const auto old_string = _arg_str(args, "edit_note", "old_string");
  const std::string new_string = _arg_str(args, "edit_note", "new_string").value_or("");
  const bool replace_all = _arg_bool(args, "edit_note", "replace_all").value_or(false);
  if (!_is_md(path))
    return "edit_note NOT run \u2014 `path` must be a .md path relative to the notes root file (e.g. "
           "'Dailies/2026-05-22.md').";
  if (!old_string || old_string->empty())
    return "edit_note NOT run \u2014 `old_string` must be a non-empty exact substring of the note. Read the note "
           "first if you don't have its current text.";
  if (vault::is_private(path))
    return "edit_note REFUSED \u2014 " + path +
           " is marked private. The user must untoggle privacy on the note before OSSEL can edit it.";
  std::size_t n = 0;
  try {
    n = vault::edit_note(path, *old_string, new_string, replace_all);
  } catch (const vault::vault_error &e) {
    if (e.kind == vault::error_kind::NOT_FOUND) return "edit_note NOT run \u2014 note not found: " + path;
    if (e.kind == vault::error_kind::BAD_ARGUMENT || e.kind == vault::error_kind::BAD_PATH)
      return std::string("edit_note NOT run \u2014 ") + e.what();
    return std::string("Error editing note: ") + e.what();
  } catch (const std::exception &e) {
    return std::string("Error editing note: ") + e.what();
  }
  const bool deleted = new_string.empty();
  vault::log_activity(deleted ? "note deleted-from" : "note edited", path);
  return std::string(deleted ? "Deleted " : "Edited ") + std::to_string(n) + " occurrence" + (n == 1 ? "" : "s") +
         " in " + path;
}

// ---- tools 8 to 12: reading ------------------------------------------------------------------

std::string _read_note(const ordered_json &args) {
  const auto path = _arg_str(args, "read_note", "path");
  try {
    if (!path) throw vault::vault_error(vault::error_kind::BAD_ARGUMENT, "no `path` given");
    if (vault::is_private(*path))
      return "[private] " + *path +
             " is marked private by the user \u2014 its contents are hidden from you. Do not speculate about what's "
             "inside.";
    return _cut_for_read(vault::read_note(*path));
  } catch (const vault::vault_error &e) {
    if (e.kind == vault::error_kind::NOT_FOUND) return "Note not found: " + path.value_or("");
    return std::string("Error reading note: ") + e.what();
  } catch (const std::exception &e) {
    return std::string("Error reading note: ") + e.what();
  }
}

std::string _read_chatlog(const ordered_json &args) {
  const std::string date = _trimmed(_arg_str(args, "read_chatlog", "date"));
  if (date.empty()) return "read_chatlog NOT run \u2014 no `date` provided.";
  std::string path;
  try {
    path = vault::chatlog_path(std::string_view(date));
    return _cut_for_read(vault::read_note(path));
  } catch (const vault::vault_error &e) {
    if (e.kind == vault::error_kind::NOT_FOUND) return "No chat log for " + date + " (expected at " + path + ").";
    return std::string("Error reading chat log: ") + e.what();
  } catch (const std::exception &e) {
    return std::string("Error reading chat log: ") + e.what();
  }
}

std::string _read_activity(const ordered_json &args) {
  const std::string date = _trimmed(_arg_str(args, "read_activity", "date"));
  if (date.empty()) return "read_activity NOT run \u2014 no `date` provided.";
  try {
    // Lines about private notes stay out here too: the user's privacy covers every way in.
    const std::string text = without_private_activity(vault::load_activity_for_date(std::string_view(date)));
    if (frame::trim(text).empty()) return "No activity recorded for " + date + ".";
    return _cut_for_read(text);
  } catch (const std::exception &e) {
    return std::string("Error reading activity log: ") + e.what();
  }
}

std::string _list_tags() {
  try {
    const auto tags = vault::list_tags();
    if (tags.empty()) return "No hashtags found in any notes yet.";
    std::string out = "Tags (" + std::to_string(tags.size()) + " unique):";
    const std::size_t shown = std::min<std::size_t>(tags.size(), 50);
    for (std::size_t i = 0; i < shown; ++i)
      out += "\n  - " + tags[i].first + " (" + std::to_string(tags[i].second) + ")";
    if (tags.size() > 50) out += "\n(+" + std::to_string(tags.size() - 50) + " less-used tags)";
    return out;
  } catch (const std::exception &e) {
    return std::string("Error listing tags: ") + e.what();
  }
}

std::string _search_notes(const ordered_json &args) {
  const std::string query = _trimmed(_arg_str(args, "search_notes", "query"));
  try {
    std::vector<std::string> paths;
    if (!query.empty() && query.front() == '#') {
      for (auto &p : vault::search_tag(query, 30))
        if (!vault::is_private(p)) paths.push_back(std::move(p));
      if (paths.empty()) return "No notes tagged " + query;
    } else {
      for (auto &hit : vault::search(query, 20))
        if (!vault::is_private(hit.filename)) paths.push_back(std::move(hit.filename));
      if (paths.empty()) return "No results for: " + query;
    }
    std::string out = "Matches:";
    for (const auto &p : paths) out += "\n- " + p;
    return out;
  } catch (const std::exception &e) {
    return std::string("Error searching notes: ") + e.what();
  }
}

// ---- tools 13 to 15 --------------------------------------------------------------------------

std::string _move_note(const ordered_json &args) {
  const auto src = _arg_str(args, "move_note", "src");
  const auto dst = _arg_str(args, "move_note", "dst");
  if (!src || !dst) throw tool_failure("move_note needs both `src` and `dst`");
  try {
    vault::move_note(*src, *dst);
  } catch (const std::exception &e) {
    return std::string("Error moving note: ") + e.what();
  }
  const std::string kind = _is_md(*src) ? "note" : "folder";
  const std::string how = _parent(*src) == _parent(*dst) ? " renamed" : " moved";
  vault::log_activity(kind + how, *src + " \u2192 " + *dst);
  const std::size_t relinked = vault::relink_after_move(*src, *dst);
  if (relinked == 0) return "Moved: " + *src + " -> " + *dst;
  return "Moved: " + *src + " -> " + *dst + " (links updated in " + std::to_string(relinked) +
         (relinked == 1 ? " note)" : " notes)");
}

std::string _export_pdf(const ordered_json &args, panel &host) {
  const std::string path = _trimmed(_arg_str(args, "export_pdf", "path"));
  if (!_is_md(path))
    return "export_pdf NOT run \u2014 path must be a .md path relative to the notes root (e.g. 'Projects/Resend "
           "Idea.md').";
  // A path outside the vault throws here and ends the reply.
  if (!vault::exists(path))
    return "export_pdf NOT run \u2014 '" + path +
           "' doesn't exist in your notes. If you're guessing the path, call search_notes first.";
  if (!host.can_export_pdf()) return "export_pdf NOT run \u2014 PDF export is not available in this version yet.";
  // The model hears how the export went, so it never reports a PDF that was not written.
  try {
    return "exported " + path + " to " + host.export_pdf(path);
  } catch (const std::exception &e) {
    return "export_pdf failed \u2014 " + std::string(e.what());
  }
}

std::string _open_inline_note(const ordered_json &args) {
  const std::string path = _trimmed(_arg_str(args, "open_inline_note", "path"));
  if (!_is_md(path))
    return "open_inline_note NOT run \u2014 path must be a .md path relative to the notes root (e.g. 'dudozez.md', "
           "'Projects/ossel/OSSEL.md').";
  if (!vault::exists(path))
    return "open_inline_note NOT run \u2014 '" + path +
           "' doesn't exist in your notes. If you're guessing the path, call search_notes first.";
  // The interface opens the note when it sees this tool's line.
  return "Opened inline: " + path;
}

}  // namespace

// ---- argument readers ------------------------------------------------------------------------

std::string _trimmed(const std::optional<std::string> &s) {
  return s ? std::string(frame::trim(*s)) : std::string();
}

std::optional<std::string> _arg_str(const ordered_json &args, const char *tool, const char *key) {
  if (!args.is_object()) throw tool_failure(std::string(tool) + ": arguments must be an object");
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw tool_failure(std::string(tool) + ": `" + key + "` must be a string");
  return it->get<std::string>();
}

std::optional<bool> _arg_bool(const ordered_json &args, const char *tool, const char *key) {
  if (!args.is_object()) throw tool_failure(std::string(tool) + ": arguments must be an object");
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) throw tool_failure(std::string(tool) + ": `" + key + "` must be true or false");
  return it->get<bool>();
}

// ---- reminder extras, attribution, catalogue -------------------------------------------------

std::string execute(const std::string &name, const ordered_json &args, panel &host) {
  // Set here, on the thread that runs the tool, so every note the tool replaces is kept as the assistant's.
  vault::write_source_scope source(vault::write_source::ASSISTANT);
  return _execute_with_extensions(name, args, host);
}

std::string _execute_with_extensions(const std::string &name, const ordered_json &args, panel &host) {
  if (name == "set_reminder") return set_reminder_tool(args);
  if (name == "edit_reminder") return edit_reminder_tool(args);
  return _execute_with_attribution(name, args, host);
}

std::string _execute_with_attribution(const std::string &name, const ordered_json &args, panel &host) {
  if (name != "append_to_note" && name != "create_note") return _execute_base(name, args, host);
  const auto content = _arg_str(args, name.c_str(), "content");
  if (!content || content->empty()) return _execute_base(name, args, host);
  ordered_json stamped = args;
  stamped["content"] = vault::attributed_block(*content);
  return _execute_base(name, stamped, host);
}

std::string _execute_base(const std::string &name, const ordered_json &args, panel &host) {
  if (name == "write_command") return _write_doc(args, "write_command", commands::write_command_tool);
  if (name == "write_skill") return _write_doc(args, "write_skill", commands::write_skill_tool);
  if (name == "remember") return _remember(args);
  if (name == "create_folder") return _create_folder(args);
  if (name == "create_note") return _create_note(args);
  if (name == "append_to_note") return _append_to_note(args);
  if (name == "edit_note") return _edit_note(args);
  if (name == "read_note") return _read_note(args);
  if (name == "read_chatlog") return _read_chatlog(args);
  if (name == "read_activity") return _read_activity(args);
  if (name == "list_tags") return _list_tags();
  if (name == "search_notes") return _search_notes(args);
  if (name == "move_note") return _move_note(args);
  if (name == "export_pdf") return _export_pdf(args, host);
  if (name == "open_inline_note") return _open_inline_note(args);
  if (name == "cancel_reminder") return cancel_reminder_tool(args, host);
  if (name == "complete_task") return complete_task_tool(args, host);
  return "Unknown tool: " + name;
}

}  // namespace ossel::assistant::tools
