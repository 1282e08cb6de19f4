// The executor and the handlers of the note tools the table points at; the reminder and task
// handlers are in reminder_tools.cpp.
#include "server/assistant/tools.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "server/assistant/commands.h"
#include "server/assistant/chat_privacy.h"
#include "server/assistant/tools_table.h"
#include "server/frame/text.h"
#include "server/vault/logs.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"
#include "server/vault/relink.h"
#include "server/vault/search.h"
#include "server/vault/tags.h"

namespace ossel::assistant::tools {

namespace {

// The limit counts UTF-8 characters, not bytes.
constexpr std::size_t READ_MAX_CHARS = 4000;

// The check ignores case, so "Plan.MD" counts as a note path.
bool _is_md(std::string_view path) { return frame::ends_with_icase_ascii(path, ".md"); }

// Long notes are cut so one read cannot crowd out the conversation.
std::string _cut_for_read(const std::string &text) {
  // A 4000-character note comes back whole. A 4001-character note comes back as its first 4000
  // characters followed by the truncation marker.
  if (frame::utf8_length(text) <= READ_MAX_CHARS) return text;
  return frame::utf8_prefix(text, READ_MAX_CHARS) + "\n[...truncated]";
}

// The part of a vault path before its last "/" ("" for the root).
std::string_view _parent(std::string_view path) {
  // "a/b/c.md" gives "a/b", and "c.md" gives "".
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// write_command and write_skill: the same three texts for their writer.
template <class Write>
std::string _write_doc(const ordered_json &args, const char *tool, Write write) {
  // Missing arguments reach the writer as empty strings, so it is the writer that decides whether
  // they are acceptable.
  return write(arg_str(args, tool, "name").value_or(""), arg_str(args, tool, "description").value_or(""),
               arg_str(args, tool, "body").value_or(""));
}

}  // namespace

// ---- memory and commands ---------------------------------------------------------------------

std::string write_command_tool(const ordered_json &args) {
  return _write_doc(args, "write_command", commands::write_command_tool);
}

std::string write_skill_tool(const ordered_json &args) {
  return _write_doc(args, "write_skill", commands::write_skill_tool);
}

std::string remember_tool(const ordered_json &args) {
  // A missing note is passed on as "". The text that append_memory returns is echoed after the
  // prefix.
  const std::string note = arg_str(args, "remember", "note").value_or("");
  try {
    return "Remembered (saved to dudozez.md): " + vault::append_memory(note);
  } catch (const std::exception &e) {
    return std::string("Error saving to memory: ") + e.what();
  }
}

// ---- writing notes ---------------------------------------------------------------------------

std::string create_folder_tool(const ordered_json &args) {
  const std::string path = trimmed(arg_str(args, "create_folder", "path"));
  if (path.empty()) return "create_folder NOT run \u2014 no folder path was given.";
  try {
    // A false result means the path was rejected. Other failures arrive as exceptions and are
    // reported as errors.
    if (!vault::make_folder(path)) return "create_folder NOT run \u2014 invalid path '" + path + "'.";
  } catch (const std::exception &e) {
    return std::string("Error creating folder: ") + e.what();
  }
  // Activity is logged only after the folder has been made.
  vault::log_activity("folder created", path);
  return "Created folder: " + path;
}

std::string create_note_tool(const ordered_json &args) {
  const std::string path = trimmed(arg_str(args, "create_note", "path"));
  const std::string content = arg_str(args, "create_note", "content").value_or("");
  if (!_is_md(path))
    return "create_note NOT run \u2014 no valid note path was given. If the user is just chatting and didn't ask to "
           "create a specific note, don't call tools at all; just reply normally.";
  try {
    // An existing note is never overwritten; the refusal points the model to appending instead.
    if (vault::exists(path)) return "Refused: note '" + path + "' already exists. Use append_to_note instead.";
    vault::write_note(path, content);
  } catch (const std::exception &e) {
    return std::string("Error creating note: ") + e.what();
  }
  vault::log_activity("note created", path);
  return "Created note: " + path;
}

std::string append_to_note_tool(const ordered_json &args) {
  const std::string path = trimmed(arg_str(args, "append_to_note", "path"));
  const std::string content = arg_str(args, "append_to_note", "content").value_or("");
  if (!_is_md(path))
    return "append_to_note NOT run \u2014 no valid note path. If this isn't an explicit request to write to a "
           "specific note, don't call tools; just reply normally.";
  // The privacy check runs before any write, so a private note is never touched.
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

std::string edit_note_tool(const ordered_json &args) {
  const std::string path = trimmed(arg_str(args, "edit_note", "path"));
  const auto old_string = arg_str(args, "edit_note", "old_string");
  const std::string new_string = arg_str(args, "edit_note", "new_string").value_or("");
  const bool replace_all = arg_bool(args, "edit_note", "replace_all").value_or(false);
  if (!_is_md(path))
    return "edit_note NOT run \u2014 `path` must be a .md path relative to the notes root file (e.g. "
           "'Dailies/2026-05-22.md').";
  // An absent or empty old_string is rejected before the edit, since an empty substring would
  // match anywhere.
  if (!old_string || old_string->empty())
    return "edit_note NOT run \u2014 `old_string` must be a non-empty exact substring of the note. Read the note "
           "first if you don't have its current text.";
  if (vault::is_private(path))
    return "edit_note REFUSED \u2014 " + path +
           " is marked private. The user must untoggle privacy on the note before OSSEL can edit it.";
  std::size_t n = 0;
  try {
    n = vault::edit_note(path, *old_string, new_string, replace_all);
  } catch (const frame::domain_error &e) {
    // MISSING, and the two argument faults, are reported as "NOT run" replies. Any other fault is
    // reported as an editing error.
    if (e.fault == frame::fault_kind::MISSING) return "edit_note NOT run \u2014 note not found: " + path;
    if (e.fault == frame::fault_kind::BAD_ARGUMENT || e.fault == frame::fault_kind::BAD_PATH)
      return std::string("edit_note NOT run \u2014 ") + e.what();
    return std::string("Error editing note: ") + e.what();
  } catch (const std::exception &e) {
    return std::string("Error editing note: ") + e.what();
  }
  // An empty replacement is reported as a deletion. For example, n=1 gives "Deleted 1 occurrence
  // in X", and n=3 with text gives "Edited 3 occurrences in X".
  const bool deleted = new_string.empty();
  vault::log_activity(deleted ? "note deleted-from" : "note edited", path);
  return std::string(deleted ? "Deleted " : "Edited ") + std::to_string(n) + " occurrence" + (n == 1 ? "" : "s") +
         " in " + path;
}

// ---- reading notes ---------------------------------------------------------------------------

std::string read_note_tool(const ordered_json &args) {
  const auto path = arg_str(args, "read_note", "path");
  try {
    // Throwing here sends a missing path through the shared catch, which replies "Error reading
    // note: no `path` given".
    if (!path) throw frame::domain_error(frame::fault_kind::BAD_ARGUMENT, "no `path` given");
    // Privacy is checked before the read, so a private note's text is never loaded into the reply.
    if (vault::is_private(*path))
      return "[private] " + *path +
             " is marked private by the user \u2014 its contents are hidden from you. Do not speculate about what's "
             "inside.";
    return _cut_for_read(vault::read_note(*path));
  } catch (const frame::domain_error &e) {
    if (e.fault == frame::fault_kind::MISSING) return "Note not found: " + path.value_or("");
    return std::string("Error reading note: ") + e.what();
  } catch (const std::exception &e) {
    return std::string("Error reading note: ") + e.what();
  }
}

std::string read_chatlog_tool(const ordered_json &args) {
  const std::string date = trimmed(arg_str(args, "read_chatlog", "date"));
  if (date.empty()) return "read_chatlog NOT run \u2014 no `date` provided.";
  std::string path;
  try {
    // path is assigned before the read so the MISSING reply can show where the log was expected;
    // if chatlog_path itself throws, path stays empty.
    path = vault::chatlog_path(std::string_view(date));
    return _cut_for_read(vault::read_note(path));
  } catch (const frame::domain_error &e) {
    if (e.fault == frame::fault_kind::MISSING) return "No chat log for " + date + " (expected at " + path + ").";
    return std::string("Error reading chat log: ") + e.what();
  } catch (const std::exception &e) {
    return std::string("Error reading chat log: ") + e.what();
  }
}

std::string read_activity_tool(const ordered_json &args) {
  const std::string date = trimmed(arg_str(args, "read_activity", "date"));
  if (date.empty()) return "read_activity NOT run \u2014 no `date` provided.";
  try {
    // Lines about private notes stay out here too: the user's privacy covers every way in.
    const std::string text = without_private_activity(vault::load_activity_for_date(std::string_view(date)));
    // A log that holds only whitespace is reported as having no activity.
    if (frame::trim(text).empty()) return "No activity recorded for " + date + ".";
    return _cut_for_read(text);
  } catch (const std::exception &e) {
    return std::string("Error reading activity log: ") + e.what();
  }
}

std::string list_tags_tool(const ordered_json &) {
  try {
    const auto tags = vault::list_tags();
    if (tags.empty()) return "No hashtags found in any notes yet.";
    std::string out = "Tags (" + std::to_string(tags.size()) + " unique):";
    // At most 50 tags are listed, in the order list_tags returns them. For example, 73 tags give
    // 50 lines plus "(+23 less-used tags)".
    const std::size_t shown = std::min<std::size_t>(tags.size(), 50);
    for (std::size_t i = 0; i < shown; ++i)
      out += "\n  - " + tags[i].first + " (" + std::to_string(tags[i].second) + ")";
    if (tags.size() > 50) out += "\n(+" + std::to_string(tags.size() - 50) + " less-used tags)";
    return out;
  } catch (const std::exception &e) {
    return std::string("Error listing tags: ") + e.what();
  }
}

std::string search_notes_tool(const ordered_json &args) {
  const std::string query = trimmed(arg_str(args, "search_notes", "query"));
  try {
    std::vector<std::string> paths;
    // A leading '#' selects a tag search capped at 30 results; anything else is a text search
    // capped at 20. Private notes are dropped after the cap, so 30 tag hits with 4 private ones
    // list 26.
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

// ---- moving, exporting, opening --------------------------------------------------------------

std::string move_note_tool(const ordered_json &args) {
  const auto src = arg_str(args, "move_note", "src");
  const auto dst = arg_str(args, "move_note", "dst");
  // Unlike the other argument checks, a missing src or dst throws tool_failure instead of
  // returning a reply.
  if (!src || !dst) throw tool_failure("move_note needs both `src` and `dst`");
  try {
    vault::move_note(*src, *dst);
  } catch (const std::exception &e) {
    return std::string("Error moving note: ") + e.what();
  }
  // Any source without ".md" is described as a folder.
  const std::string kind = _is_md(*src) ? "note" : "folder";
  // The same parent folder counts as a rename: "a/x.md" to "a/y.md" is renamed, while "a/x.md" to
  // "b/x.md" is moved.
  const std::string how = _parent(*src) == _parent(*dst) ? " renamed" : " moved";
  vault::log_activity(kind + how, *src + " \u2192 " + *dst);
  // Links are updated only after the move has succeeded; a count of zero leaves the link clause
  // out of the reply.
  const std::size_t relinked = vault::relink_after_move(*src, *dst);
  if (relinked == 0) return "Moved: " + *src + " -> " + *dst;
  return "Moved: " + *src + " -> " + *dst + " (links updated in " + std::to_string(relinked) +
         (relinked == 1 ? " note)" : " notes)");
}

std::string export_pdf_tool(const ordered_json &args, panel &host) {
  const std::string path = trimmed(arg_str(args, "export_pdf", "path"));
  if (!_is_md(path))
    return "export_pdf NOT run \u2014 path must be a .md path relative to the notes root (e.g. 'Projects/Resend "
           "Idea.md').";
  // A path outside the vault throws here and ends the reply.
  if (!vault::exists(path))
    return "export_pdf NOT run \u2014 '" + path +
           "' doesn't exist in your notes. If you're guessing the path, call search_notes first.";
  // Availability is checked only after the path has been confirmed to exist, so a bad path is
  // reported first.
  if (!host.can_export_pdf()) return "export_pdf NOT run \u2014 PDF export is not available in this version yet.";
  // The model hears how the export went, so it never reports a PDF that was not written.
  try {
    // The reply names the location that export_pdf returns.
    return "exported " + path + " to " + host.export_pdf(path);
  } catch (const std::exception &e) {
    return "export_pdf failed \u2014 " + std::string(e.what());
  }
}

std::string open_inline_note_tool(const ordered_json &args) {
  const std::string path = trimmed(arg_str(args, "open_inline_note", "path"));
  if (!_is_md(path))
    return "open_inline_note NOT run \u2014 path must be a .md path relative to the notes root (e.g. 'dudozez.md', "
           "'Projects/ossel/OSSEL.md').";
  if (!vault::exists(path))
    return "open_inline_note NOT run \u2014 '" + path +
           "' doesn't exist in your notes. If you're guessing the path, call search_notes first.";
  // The interface opens the note when it sees this tool's line.
  return "Opened inline: " + path;
}

// ---- argument readers ------------------------------------------------------------------------

std::string trimmed(const std::optional<std::string> &s) {
  // An absent value gives "", the same as a value of only whitespace.
  return s ? std::string(frame::trim(*s)) : std::string();
}

std::optional<std::string> arg_str(const ordered_json &args, const char *tool, const char *key) {
  // Any read from a non-object throws, whichever key is asked for.
  if (!args.is_object()) throw tool_failure(std::string(tool) + ": arguments must be an object");
  const auto it = args.find(key);
  // A JSON null is treated like a missing key.
  if (it == args.end() || it->is_null()) return std::nullopt;
  // A value of the wrong type throws instead of being read as absent, so `"path": 5` fails the
  // call.
  if (!it->is_string()) throw tool_failure(std::string(tool) + ": `" + key + "` must be a string");
  return it->get<std::string>();
}

std::optional<bool> arg_bool(const ordered_json &args, const char *tool, const char *key) {
  if (!args.is_object()) throw tool_failure(std::string(tool) + ": arguments must be an object");
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) throw tool_failure(std::string(tool) + ": `" + key + "` must be true or false");
  return it->get<bool>();
}

// ---- executor --------------------------------------------------------------------------------

std::string run_tool(const tool_row &row, const ordered_json &args, panel &host) {
  // Set here, on the thread that runs the tool, so every note the tool replaces is kept under the
  // row's source (the assistant's, which its undo needs).
  std::optional<vault::write_source_scope> source;
  // The scope lives until run_tool returns, so it covers the handler call made through either
  // branch.
  if (row.writes.source) source.emplace(*row.writes.source);
  if (const char *key = row.writes.attributed) {
    const auto content = arg_str(args, row.name.c_str(), key);
    // Absent or empty content skips the stamping, and the handler gets the arguments unchanged.
    if (content && !content->empty()) {
      // A copy is stamped, so the caller's arguments keep the raw text. Only the named key is
      // replaced with its attributed block.
      ordered_json stamped = args;
      stamped[key] = vault::attributed_block(*content);
      return row.handler(stamped, host);
    }
  }
  return row.handler(args, host);
}

std::string execute(const std::string &name, const ordered_json &args, panel &host) {
  const tool_row *row = find_tool(name);
  // An unknown name is returned as a reply, not thrown, so the model sees that the tool does not
  // exist.
  if (!row) return "Unknown tool: " + name;
  return run_tool(*row, args, host);
}

}  // namespace ossel::assistant::tools
