// The tool table. The descriptor texts are part of the prompt: the model decides from them when
// to call what, so they are kept word for word, and the rows keep the order the model knows.
#include "server/assistant/tools_table.h"

#include <initializer_list>
#include <utility>

#include "server/assistant/reminder_tools.h"

namespace ossel::assistant::tools {

namespace {

using prop_entry = std::pair<const char *, ordered_json>;

// Builds one parameter schema: always {"type": type}, plus "description" only when one is given.
// For example, _prop("path", "string") yields {"type":"string"} with no description key, which is
// how create_note's two arguments are sent.
prop_entry _prop(const char *name, const char *type, const char *description = nullptr) {
  ordered_json p{{"type", type}};
  if (description) p["description"] = description;
  return {name, std::move(p)};
}

// Copies REMIND_CHOICES into an "enum" array, so the choices reach the model in that array's
// order. Because ordered_json keeps insertion order, the keys come out as type, description, enum.
prop_entry _remind_prop(const char *description) {
  ordered_json choices = ordered_json::array();
  for (const char *c : REMIND_CHOICES) choices.push_back(c);
  return {"remind", ordered_json{{"type", "string"}, {"description", description}, {"enum", std::move(choices)}}};
}

// Assembles the function-calling descriptor {"type":"function","function":{name, description,
// parameters}}. Its keys, and the properties, keep the order they are written in here and in each
// row.
ordered_json _tool(const char *name, const char *description, std::initializer_list<prop_entry> props,
                   std::initializer_list<const char *> required) {
  // Starts as an empty object rather than null, so a tool with no arguments, such as list_tags,
  // still sends "properties": {}.
  ordered_json properties = ordered_json::object();
  // Properties follow the initializer list's order. A repeated name would overwrite the earlier
  // value under the same key rather than add a second entry.
  for (const auto &[key, value] : props) properties[key] = value;
  // Likewise an explicit empty array, so a tool with nothing required sends "required": [] rather
  // than null.
  ordered_json req = ordered_json::array();
  for (const char *r : required) req.push_back(r);
  // Each inner braced pair becomes a key and value, so these nested braces build objects, not
  // arrays.
  return {{"type", "function"},
          {"function",
           {{"name", name},
            {"description", description},
            {"parameters", {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(req)}}}}}};
}

// The reminder extras shared by set_reminder and edit_reminder.
prop_entry _length_prop() {
  // set_reminder and edit_reminder both use this, so they describe length identically. Any edit
  // here changes the prompt text of both tools.
  return _prop("length", "string",
               R"(Optional duration like '30 min', '1 hour', '2 hours'. The reminder stays in the upcoming list until `when + length` passes. Omit for one-shot reminders.)");
}
prop_entry _remind_extra() {
  // The description is shared by both reminder tools; the choice list comes from REMIND_CHOICES
  // through _remind_prop.
  return _remind_prop(R"(Fire-offset: send the toast N minutes BEFORE `when`. Defaults to 'at time' (fire exactly at `when`).)");
}
prop_entry _daily_prop() {
  // A boolean; set_reminder and edit_reminder both list it but never require it.
  return _prop("daily", "boolean",
               R"(If true, the reminder recurs every 24h at the same time-of-day. Defaults to false (one-shot).)");
}

// How a row's writes are marked: reads only; writes kept as the assistant's; the same with the
// attribution line above the text of `content`.
const write_mark READS{};
// Writes are kept under the assistant's history source, with no argument attributed. Used by tools
// whose text needs no attribution line, such as command, skill, folder and move.
const write_mark WRITES{vault::write_source::ASSISTANT};
// The same source, but the non-empty text of the `content` argument gets the attribution line
// above it. Only create_note and append_to_note use this.
const write_mark WRITES_ATTRIBUTED{vault::write_source::ASSISTANT, "content"};

// A handler that does not reach the panel.
template <std::string (*Handler)(const ordered_json &)>
std::string _without_panel(const ordered_json &args, panel &) {
  // Adapts a handler that takes only the arguments to the two-argument tool_handler shape. Handler
  // is a template argument, not captured state, so each instantiation is an ordinary function
  // whose address fits the function-pointer type.
  return Handler(args);
}

tool_row _row(const char *name, const char *description, std::initializer_list<prop_entry> props,
              std::initializer_list<const char *> required, tool_handler handler, write_mark writes) {
  // The same name becomes both the row's lookup key and the descriptor's function.name, so
  // find_tool and the model always see one spelling.
  return {name, _tool(name, description, props, required), handler, writes};
}

// Builds the nineteen rows in the order they are offered. Only export_pdf, cancel_reminder and
// complete_task take the panel directly; every other handler is wrapped by _without_panel.
std::vector<tool_row> _rows() {
  std::vector<tool_row> rows;

  // The command body is a template kept as written, so this row uses WRITES without attribution;
  // name, description and body are all required.
  rows.push_back(_row("write_command",
      R"(Create a new OSSEL slash command. Saves a markdown file to the commands/ folder. Use a short kebab-case name (e.g. 'daily', 'weekly-review'). The body is a prompt template the LLM will follow when the user types /<name>. Use these placeholders in the body wherever helpful: {{user}} (Windows username), {{date}} (today's ISO date), {{args}} (text the user typed after the command name), {{active_note}} (markdown content of the note currently open in the external editor), {{dailies}} (last 7 daily notes concatenated).)",
      {
           _prop("name", "string", R"(kebab-case command name, no leading slash)"),
           _prop("description", "string", R"(one-line summary shown in /help)"),
           _prop("body", "string", R"(the prompt template, may use placeholders)"),
      },
      {"name", "description", "body"},
      _without_panel<write_command_tool>, WRITES));
  // Same shape and marking as write_command, but its handler is write_skill_tool.
  rows.push_back(_row("write_skill",
      R"(Draft a Claude Code SKILL (not a OSSEL command). Saves a markdown file into the 'Claude Skills' folder of your notes as an ordinary note for the user to review. It is NOT auto-activated — the user promotes it into Claude Code separately. Use a short kebab-case name. The description should say WHEN Claude Code should use the skill ('Use when ...'). The body is the instruction prompt Claude Code follows when the skill runs — write it as direct second-person instructions, no placeholders.)",
      {
           _prop("name", "string", R"(kebab-case skill name, no leading slash)"),
           _prop("description", "string", R"(what it does + when to use it ('Use when ...'))"),
           _prop("body", "string", R"(the instruction prompt Claude Code will follow)"),
      },
      {"name", "description", "body"},
      _without_panel<write_skill_tool>, WRITES));
  // A single required argument; the write is kept under the assistant's source.
  rows.push_back(_row("remember",
      R"(Persist a lasting preference or convention to OSSEL's memory note (dudozez.md) so it survives across sessions. Call this when the user says things like 'from now on…', 'always…', 'remember that…', or 'store X in Y folder'. Write the rule as a concise imperative statement (e.g. 'Daily notes go in the Dailies/ folder').)",
      {
           _prop("note", "string", R"(the rule/preference to remember, one concise sentence)"),
      },
      {"note"},
      _without_panel<remember_tool>, WRITES));
  // Its one argument is a folder path. There is no content to attribute, so it uses plain WRITES.
  rows.push_back(_row("create_folder",
      R"(Create a new folder in the user's notes. Path is relative to the notes root (e.g. 'Music' or 'Projects/Ideas'). Parent folders are auto-created. Idempotent — no error if the folder already exists. Use this when the user asks to "create a folder", "make a folder", or "add a folder for X". After creating, you can drop notes into it via create_note with a path like '<folder>/<note>.md'.)",
      {
           _prop("path", "string", R"(folder path relative to the notes root)"),
      },
      {"path"},
      _without_panel<create_folder_tool>, WRITES));
  // Both properties carry no description of their own, and the tool description explains them. Its
  // content argument gets the attribution line.
  rows.push_back(_row("create_note",
      R"(Create a new note. Path is relative to the notes root and should end in .md (e.g. 'OSSEL.md' or 'projects/Idea.md'). Fails if the note already exists — use append_to_note for adding to existing notes. To link notes, embed wikilinks like [[NoteName]] in the content.)",
      {
           _prop("path", "string"),
           _prop("content", "string"),
      },
      {"path", "content"},
      _without_panel<create_note_tool>, WRITES_ATTRIBUTED));
  // Marked like create_note, so the appended content also gets the attribution line above it.
  rows.push_back(_row("append_to_note",
      R"(Append markdown content to the end of a note. CALL THIS whenever the user asks you to add, append, write, log, save, jot, or put anything into a specific note — including requests like 'add a list of X to that note', 'append this idea', 'save this to my daily', 'can you add some Y to it'. The `path` arg targets the note (use the OSSEL ACTIVE NOTE VIEW path when the user says 'to that note' / 'to it' / 'here'). The `content` arg must be the ACTUAL content to write — generated text you produced, the literal text they quoted, etc. — NEVER a paraphrase or restatement of their request. **Anaphora resolution** — when the user says 'add that' / 'save it' / 'the last one' / 'the one you came up with' / 'the prompt you wrote' / 'that idea', the referent is the CONCRETE TEXT from YOUR most recent assistant turn (or the most recent one matching their hint). That text is the `content`. Never quote the user's pronoun phrase into the note body — 'last one you came up with' is the REFERENCE, not the content. If you can't find a concrete candidate in your recent turns, ask the user to clarify BEFORE writing — do not guess or write a placeholder. Creates the note if it doesn't exist. A blank line is inserted automatically before your text when the note already has content — do not add leading newlines yourself.)",
      {
           _prop("path", "string"),
           _prop("content", "string"),
      },
      {"path", "content"},
      _without_panel<append_to_note_tool>, WRITES_ATTRIBUTED));
  // replace_all is offered but not listed in required, so the model may omit it. The other three
  // arguments are required.
  rows.push_back(_row("edit_note",
      R"(Edit content inside an existing note by replacing an exact substring. Use when the user asks to change, fix, remove, or delete part of a note ('remove those timestamps from X', 'change the heading in Y', 'delete the third paragraph', 'fix the typo you just wrote'). To DELETE content, set new_string to an empty string. `old_string` must match the note VERBATIM — same whitespace, same newlines, exact characters. Read the note first via read_note if you don't have the exact text in your context. If `old_string` appears multiple times and you want every occurrence replaced, set `replace_all=true`; otherwise the tool errors with the count so you can ask the user which one. **Editing what you just wrote**: when the user reacts to your previous append/create ('change that to X', 'remove the timestamps you added'), your prior turn's content is in your context — use it directly as old_string.)",
      {
           _prop("path", "string", R"(.md path relative to the notes root)"),
           _prop("old_string", "string", R"(exact substring to find; must appear in the note verbatim)"),
           _prop("new_string", "string", R"(replacement text; empty string deletes the match)"),
           _prop("replace_all", "boolean", R"(if true, replace every occurrence. Default false (single-match guard))"),
      },
      {"path", "old_string", "new_string"},
      _without_panel<edit_note_tool>, WRITES));
  // READS leaves the source empty, which marks the tool as read-only with no history entry.
  rows.push_back(_row("read_note",
      R"(Read an existing note. Returns its markdown content.)",
      {
           _prop("path", "string"),
      },
      {"path"},
      _without_panel<read_note_tool>, READS));
  // Read-only; date is the single required argument.
  rows.push_back(_row("read_chatlog",
      R"(Read a past day's chat log between the user and OSSEL. Use when the user asks about a previous conversation ('what did we talk about yesterday?', 'remind me what we decided on the 15th', 'pull up our last chat about X'). Today's log is already in context — don't call this for 'today' / 'just now'. `date` is ISO YYYY-MM-DD; the current date is in your context, so subtract from it for 'yesterday' / 'N days ago'. Returns the markdown chat log (you/ossel turns with timestamps), or a not-found message if no log exists for that date.)",
      {
           _prop("date", "string", R"(ISO date (YYYY-MM-DD) of the chat log to read.)"),
      },
      {"date"},
      _without_panel<read_chatlog_tool>, READS));
  // Same argument shape as read_chatlog, pointed at a different handler.
  rows.push_back(_row("read_activity",
      R"(Read the structured event log for a given day — what reminders were set/fired, what notes were created or edited, what tasks the user completed. Distinct from the chat log (which is the conversation): activity is the machine-parseable event stream. Use when the user asks recall-style questions ('what did I do yesterday?', 'what reminders fired while I was away?', 'did I finish that task?'). `date` is ISO YYYY-MM-DD; the current date is in your context, so subtract for 'yesterday' / 'N days ago'. Returns lines shaped `YYYY-MM-DD H:MM AM/PM · <verb> · <details>`, or empty if the day had no recorded activity.)",
      {
           _prop("date", "string", R"(ISO date (YYYY-MM-DD) of the activity log to read.)"),
      },
      {"date"},
      _without_panel<read_activity_tool>, READS));
  // Empty props and required lists still yield {} and [] through _tool.
  rows.push_back(_row("list_tags",
      R"(List every hashtag the user uses in their notes, sorted by frequency (most-used first). Returns lines like `#projects (12)`, `#health (5)`, etc. Use when the user asks 'what tags am I using', 'what topics am I working on', 'show me all my tags', or wants you to suggest tags for a new note (look at existing tags so you don't fragment). To open the notes for a specific tag, follow up with search_notes('#tagname').)",
      {
      },
      {},
      _without_panel<list_tags_tool>, READS));
  // Read-only; query is the single required argument.
  rows.push_back(_row("search_notes",
      R"(Full-text search the user's notes. Useful for finding notes by topic or by tag (search '#tagname' to find notes with that tag). Returns a list of matching note paths with snippets.)",
      {
           _prop("query", "string"),
      },
      {"query"},
      _without_panel<search_notes_tool>, READS));
  // Both paths are required; it is marked as a write with no attributed argument.
  rows.push_back(_row("move_note",
      R"(Move or rename a note. Provide the current path and the new path (both relative to the notes root; folders auto-created). Use this to put a misplaced note into the right folder.)",
      {
           _prop("src", "string"),
           _prop("dst", "string"),
      },
      {"src", "dst"},
      _without_panel<move_note_tool>, WRITES));
  // export_pdf_tool already has the tool_handler signature, so it is passed without the wrapper
  // and can reach the panel's exporter.
  rows.push_back(_row("export_pdf",
      R"(Export a note to PDF. Saves the PDF under `System/Exports/<note>_<timestamp>.pdf` and opens Explorer with the file pre-selected so the user can send/print/move it. Use when the user says 'export X as PDF', 'make a PDF of X', 'save this as PDF', 'send X to someone' (the PDF is the artifact). Path must be a .md path relative to the notes root and must exist — call `search_notes` first if unsure.)",
      {
           _prop("path", "string", R"(.md path relative to the notes root (e.g. 'Projects/Resend Idea.md').)"),
      },
      {"path"},
      export_pdf_tool, WRITES));
  // Marked READS even though it changes what the interface shows, because it does not write to the
  // notes.
  rows.push_back(_row("open_inline_note",
      R"(Open a note in OSSEL's top panel (the editable inline view above the chat) so the user can read + edit it directly. Use this when the user says 'load X', 'open X', 'pull up X', 'show me X', 'switch to X' — they want to SEE the note inside OSSEL, not in the external editor. Path is relative to the notes root and must end in .md. If you're unsure which note they mean, ASK first; don't guess. After this runs, the inline view becomes the user's primary workspace + the implicit anaphora target for 'add to it' / 'append X here'.)",
      {
           _prop("path", "string", R"(.md path relative to the notes root (e.g. 'dudozez.md', 'Projects/ossel/OSSEL.md').)"),
      },
      {"path"},
      _without_panel<open_inline_note_tool>, READS));
  // Only when and text are required; length, remind and daily are optional and come from the
  // shared builders.
  rows.push_back(_row("set_reminder",
      R"(Schedule a reminder. OSSEL already catches obvious phrasings ('remind me to X at 6pm', 'in 30 min', 'tomorrow at 9am') deterministically — DO NOT call this for those, they fire before you. Call this ONLY when the user clearly wants a reminder but their phrasing was too unusual for the parser (filler/ambiguous time, indirect ask). At fire time OSSEL pops a native Windows toast and adds a checkbox task to today's daily. If `text` is missing or vague, ASK the user before calling (don't invent the task). `when` must be a future ISO 8601 datetime in local time.)",
      {
           _prop("when", "string", R"(ISO 8601 local datetime, e.g. '2026-05-19T18:00')"),
           _prop("text", "string", R"(what to remind the user about (1 short line))"),
           _length_prop(),
           _remind_extra(),
           _daily_prop(),
      },
      {"when", "text"},
      _without_panel<set_reminder_tool>, WRITES));
  // Its handler takes the panel, so panel::cancel_reminder, and a test's override of it, is
  // reached. Only match is required; all is optional.
  rows.push_back(_row("cancel_reminder",
      R"(Cancel a scheduled reminder AND remove its `- [ ]` line from today's daily. Use this BEFORE set_reminder when the user wants to reschedule ('actually make it 6:30', 'push exercise to tomorrow', 'no, 7pm instead') — without cancelling first, rescheduling creates duplicate checkbox lines in the daily. `match` is a substring of the original reminder text. If multiple pending reminders match and `all`=false, the tool returns the candidates — relay them and ask which one(s) to cancel. Empty `match` + `all`=true cancels every pending reminder.)",
      {
           _prop("match", "string", R"(substring of the reminder text to cancel (case-insensitive).)"),
           _prop("all", "boolean", R"(if true, cancel every match (or every pending reminder when match is empty). Default false.)"),
      },
      {"match"},
      cancel_reminder_tool, WRITES));
  // Like cancel_reminder, its handler goes through the panel. path is optional, and the
  // description says it defaults to today's daily.
  rows.push_back(_row("complete_task",
      R"(Check off a task in the user's notes — flips `- [ ]` to `- [x]` in the matching line(s). OSSEL writes reminders as `- [ ] X  ⏰ TIME` checkbox lines in today's daily; this is how you mark them done. OSSEL already catches obvious phrasings deterministically ('done with X', 'finished X', 'mark X done', 'check off X', 'check them all off') — DO NOT call this for those, they fire before you. Call this ONLY when the user references a task conversationally (e.g. they're talking about a task you mentioned earlier and now say 'yeah I did that'). If multiple `- [ ]` lines could match `match` and `all` is false, the tool returns the candidates — relay them to the user and ask which one(s). Default path is today's daily; pass `path` only if a specific note.)",
      {
           _prop("match", "string", R"(substring of the task text to find (case-insensitive). Empty string + all=true means flip every unchecked task.)"),
           _prop("all", "boolean", R"(if true, flip every match (or every unchecked task when match is empty). Default false.)"),
           _prop("path", "string", R"(note path relative to the notes root. Defaults to today's daily.)"),
      },
      {"match"},
      complete_task_tool, WRITES));
  // Only match is required. Every other property is optional, including the three shared reminder
  // extras.
  rows.push_back(_row("edit_reminder",
      R"(Edit a pending reminder (cancel + recreate). `match` is a substring of the existing reminder's text (case-insensitive). Any of `when`, `length`, `remind`, `daily`, `text` may be passed; omitted fields keep their existing values. Use this instead of cancel_reminder + set_reminder when the user wants to tweak one detail of an existing reminder. If multiple reminders match, the tool returns the candidates — relay them and ask which to edit.)",
      {_prop("match", "string", R"(substring of the reminder text to find (case-insensitive))"),
       _prop("when", "string", R"(ISO 8601 local datetime — new fire time, e.g. '2026-05-19T18:00')"),
       _prop("text", "string", R"(optional new text for the reminder)"),
       _length_prop(), _remind_extra(), _daily_prop()},
      {"match"},
      _without_panel<edit_reminder_tool>, WRITES));
  // Returned by value; tool_table keeps the single copy that everything else reads.
  return rows;
}

}  // namespace

const std::vector<tool_row> &tool_table() {
  // A function-local static, so the table is built once on first use with thread-safe
  // initialization. The rows never move afterwards, which keeps the pointers from find_tool valid
  // for the program's life.
  static const std::vector<tool_row> rows = _rows();
  return rows;
}

const tool_row *find_tool(std::string_view name) {
  // A linear scan over nineteen rows. If two rows shared a name, the first would win.
  for (const auto &row : tool_table())
    if (row.name == name) return &row;
  // A name the table does not hold gives null; the header's contract turns that into "Unknown
  // tool: <name>".
  return nullptr;
}

const ordered_json &TOOLS() {
  // Also built once, from the table: a copy of each row's descriptor in row order, so the
  // catalogue and the executor cannot disagree on names or order.
  static const ordered_json catalogue = [] {
    ordered_json list = ordered_json::array();
    for (const auto &row : tool_table()) list.push_back(row.descriptor);
    return list;
  }();
  return catalogue;
}

}  // namespace ossel::assistant::tools
