/*
 * Reads, lists and writes slash-command templates kept as "<name>.md" files in the data folder's
 * commands directory, drafts skill documents into the vault, and turns a "/name args" chat message
 * into its expanded prompt. In expand_message, parse_input splits the message, load finds and
 * parses the file, the active note is read unless it is missing or private, build_context gathers
 * placeholder values, and expand substitutes them. save and skill_doc share one front-matter
 * writer whose output parse_command_file reads back. The two tool functions never throw: missing
 * arguments and failures come back as text for the model.
 */
#include "server/assistant/commands.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "server/frame/app_paths.h"
#include "server/frame/atomic_file.h"
#include "server/frame/state.h"
#include "server/frame/text.h"
#include "server/vault/daily.h"
#include "server/vault/notes.h"

namespace ossel::assistant::commands {

namespace fs = std::filesystem;

namespace {

// Appended to both name errors; it spells out the same alphabet valid_name accepts.
constexpr std::string_view kNameRule = " \u2014 use lowercase letters, digits, hyphens only";

// Reads in binary so no newline translation happens before the UTF-8 check; throws runtime_error
// when the file cannot be opened or is not valid UTF-8.
std::string _read_text(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  if (!frame::utf8_valid(text)) throw std::runtime_error("command file is not UTF-8: " + p.string());
  // CR LF reads as LF.
  std::string out;
  out.reserve(text.size());
  // Only a CR directly followed by LF is dropped, so "a CR LF b CR c" becomes "a LF b CR c";
  // without this a CR LF file would never match the "\n---\n" fence parse_command_file looks for.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// Up to seven recent dailies, each under a "=== <date> ===" line, with one blank line between
// days; no dailies and any exception both give the same placeholder text.
std::string _dailies_text(const vault::local_time &today) {
  constexpr const char *kNone = "(no daily notes found)";
  try {
    std::string out;
    for (const auto &day : vault::recent_dailies(7, today)) {
      if (!out.empty()) out += "\n\n";
      out += "=== " + day.date + " ===\n" + day.text;
    }
    return out.empty() ? kNone : out;
  } catch (const std::exception &) {
    return kNone;  // an unreadable daily is reported as none rather than failing the command
  }
}

// Opening fence, name and description lines, closing fence, then the trimmed body and one final
// newline; blank_line adds an empty line after the closing fence, used for skills but not
// commands.
std::string _front_matter_doc(std::string_view name, std::string_view description, std::string_view body,
                              bool blank_line) {
  std::string doc = "---\nname: ";
  doc.append(name);
  doc += "\ndescription: ";
  doc.append(description);
  doc += blank_line ? "\n---\n\n" : "\n---\n";
  doc.append(frame::trim(body));
  doc += '\n';
  return doc;
}

// Labels of the empty arguments in parameter order, comma separated: empty name and body give
// "name, body"; an empty result means all three are present.
std::string _missing(std::string_view name, std::string_view description, std::string_view body) {
  std::string out;
  for (auto [label, value] : {std::pair<const char *, std::string_view>{"name", name},
                              {"description", description},
                              {"body", body}}) {
    if (!value.empty()) continue;
    if (!out.empty()) out += ", ";
    out += label;
  }
  return out;
}

}  // namespace

fs::path commands_dir() { return frame::data_dir() / "commands"; }

std::optional<command> load(std::string_view name) {
  // Only files directly inside the folder: no separators, no parent steps, nothing hidden in a NUL.
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
    return std::nullopt;
  const fs::path p = commands_dir() / (std::string(name) + ".md");
  std::error_code ec;
  // A missing path, a folder or a stat error all give nothing; _read_text below can still throw on
  // an unreadable or non-UTF-8 file.
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  const auto file = parse_command_file(_read_text(p));
  const std::string *display = file.key("name");
  const std::string *description = file.key("description");
  return command{display ? *display : std::string(name), description ? *description : std::string(), file.body, p};
}

std::vector<command_summary> list_all() {
  std::vector<command_summary> out;
  std::error_code ec;
  const fs::path dir = commands_dir();
  if (!fs::is_directory(dir, ec)) return out;
  std::vector<std::string> names;
  // A folder that cannot be opened sets ec and gives an end iterator, so the list comes back empty
  // instead of throwing.
  for (const auto &entry : fs::directory_iterator(dir, ec)) {
    const std::string file = entry.path().filename().string();
    if (file.size() > 3 && file.ends_with(".md") && entry.is_regular_file(ec)) names.push_back(file);
  }
  // Sorting file names gives the help view a fixed order whatever order the directory returns.
  std::sort(names.begin(), names.end());
  for (const auto &file : names) {
    try {
      if (auto c = load(std::string_view(file).substr(0, file.size() - 3))) out.push_back({c->name, c->description});
    } catch (const std::exception &) {
      // One unreadable file must not hide every other command from the help view.
    }
  }
  return out;
}

fs::path save(std::string_view name, std::string_view description, std::string_view body) {
  // Checked before the path is built, so the name cannot carry a separator or parent step.
  if (!valid_name(name)) throw command_error("invalid command name '" + std::string(name) + "'" + std::string(kNameRule));
  const fs::path p = commands_dir() / (std::string(name) + ".md");
  // Written atomically with owner-only permissions; a command of the same name is replaced.
  frame::write_file_atomic(p, _front_matter_doc(name, description, body, false), {frame::file_mode::OWNER_ONLY});
  return p;
}

std::string skill_doc(std::string_view name, std::string_view description, std::string_view body) {
  if (!valid_name(name)) throw command_error("invalid skill name '" + std::string(name) + "'" + std::string(kNameRule));
  return _front_matter_doc(name, description, body, true);
}

std::string user_name() {
  if (auto name = frame::state_string("display_name"); name && !name->empty()) return *name;
  // The login name: the environment first (as login shells set it), then the password database.
  for (const char *var : {"LOGNAME", "USER", "LNAME", "USERNAME"})
    if (const char *v = std::getenv(var); v && *v) return v;
  struct passwd pw {};
  struct passwd *found = nullptr;
  char buf[4096];
  // A zero return with found left null means no password entry for the effective uid, which falls
  // through to the empty name.
  if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name) return found->pw_name;
  return "";
}

command_context build_context(std::string_view body, std::string_view args,
                              const std::optional<std::string> &active_note, const vault::local_time &today) {
  command_context ctx{user_name(), vault::iso_date(today), std::string(args), std::nullopt, std::nullopt};
  // These two values are filled only when the body names their placeholder; otherwise they stay
  // nullopt and expand leaves that placeholder untouched.
  if (body.find("{{active_note}}") != std::string_view::npos) ctx.active_note = active_note.value_or("(no note open)");
  if (body.find("{{dailies}}") != std::string_view::npos) ctx.dailies = _dailies_text(today);
  return ctx;
}

std::optional<std::string> expand_message(std::string_view text, const std::optional<std::string> &active_note_path,
                                          const vault::local_time &today) {
  auto input = parse_input(text);
  // No command syntax or no such file returns nothing and the caller sends the message as typed;
  // load itself may still throw.
  if (!input) return std::nullopt;
  auto cmd = load(input->first);
  if (!cmd) return std::nullopt;
  std::optional<std::string> note;
  if (active_note_path) {
    try {
      // The note's contents, not its path, become the value for {{active_note}}; a missing or
      // private note or a read failure falls back to "(no note open)".
      if (vault::exists(*active_note_path) && !vault::is_private(*active_note_path))
        note = vault::read_note(*active_note_path);
    } catch (const std::exception &) {
      note.reset();  // a note that cannot be read counts as no note open
    }
  }
  return expand(cmd->body, build_context(cmd->body, input->second, note, today));
}

std::string write_command_tool(std::string_view name, std::string_view description, std::string_view body) {
  // Returns guidance instead of throwing, because this string is the tool result the model reads.
  if (auto missing = _missing(name, description, body); !missing.empty())
    return "write_command NOT run \u2014 missing: " + missing +
           ". Note: write_command is ONLY for creating a new reusable slash command when the user explicitly asks "
           "for one. To put content (text, a link, a note) into your notes, use append_to_note or create_note "
           "instead.";
  try {
    const fs::path p = save(name, description, body);
    return "Created /" + std::string(name) + ": " + std::string(description) + "\nSaved to: " + p.string();
  } catch (const std::exception &e) {
    return std::string("Error creating command: ") + e.what();
  }
}

std::string write_skill_tool(std::string_view name, std::string_view description, std::string_view body) {
  if (auto missing = _missing(name, description, body); !missing.empty())
    return "write_skill NOT run \u2014 missing: " + missing +
           ". write_skill drafts a Claude Code skill into the 'Claude Skills' folder of your notes for the user to "
           "review.";
  try {
    const std::string doc = skill_doc(name, description, body);
    // The draft goes into the vault under SKILLS_FOLDER, and the reply says it stays inactive
    // until copied into the outside assistant's skills folder.
    const std::string path = std::string(frame::SKILLS_FOLDER) + "/" + std::string(name) + ".md";
    vault::write_note(path, doc);
    return "Drafted skill '" + std::string(name) + "' \u2192 " + path +
           " (in your notes folder, for review). NOT active yet: to enable it, have Claude Code copy this file's "
           "contents to ~/.claude/skills/" + std::string(name) + "/SKILL.md.";
  } catch (const std::exception &e) {
    return std::string("Error drafting skill: ") + e.what();
  }
}

}  // namespace ossel::assistant::commands
