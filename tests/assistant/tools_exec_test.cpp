// The tool executor on a temporary vault: every refusal text, the success texts with their file
// effects and activity lines, the attribution wrapper, and the calls that end a reply.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "server/assistant/tools_table.h"
#include "server/frame/app_paths.h"
#include "server/vault/logs.h"
#include "server/vault/notes.h"
#include "tests/support/temp_dir.h"

using namespace ossel;
using namespace ossel::assistant::tools;
using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

// Before each test the fixture points the app root and the vault root into a fresh temporary
// directory, so every file a tool writes lands under tmp and goes away with it.
class Tools : public ::testing::Test {
 protected:
  void SetUp() override {
    frame::set_app_root(tmp.path() / "app");
    frame::set_vault_root(tmp.path() / "vault");
    fs::create_directories(tmp.path() / "vault");
  }
  // These helpers take paths relative to the vault root, the same form the tools receive in their
  // `path` arguments.
  void put(const std::string &rel, const std::string &text) { test::write_file(tmp.path() / "vault" / rel, text); }
  std::string get(const std::string &rel) { return test::read_file(tmp.path() / "vault" / rel); }
  bool has(const std::string &rel) { return fs::exists(tmp.path() / "vault" / rel); }
  // Returns today's activity log as text; the refusal test reads an empty string here as nothing
  // having been logged.
  std::string activity() { return vault::load_activity_for_date(vault::local_now()); }
  // The executor with this test's panel.
  std::string execute(const std::string &name, const json &args) { return assistant::tools::execute(name, args, host); }
  // The row's handler alone, without what the executor adds.
  std::string handler_only(const std::string &name, const json &args) { return find_tool(name)->handler(args, host); }
  test::temp_dir tmp;
  // A default-constructed panel; ExportReportsItsRealOutcome replaces it to supply a fake exporter
  // or none at all.
  panel host;
};

// This header marks a note as private. Tests prepend it to a body to make a locked note.
constexpr const char *PRIVATE_HEAD = "created : 05/24/2026 4:16pm\ntags : \nprivacy : locked\n\n";

// Each case pairs a tool call with the exact text it returns. A refusal comes back as an ordinary
// result string, not an exception. The checks after the loop confirm that the files and the
// activity log are unchanged after every case.
TEST_F(Tools, RefusalsAreResultTextsAndChangeNothing) {
  put("Secret.md", std::string(PRIVATE_HEAD) + "the plan\n");
  put("Exists.md", "old\n");
  struct Case {
    const char *name;
    const char *tool;
    json args;
    std::string expected;
  } cases[] = {
      {"create_folder blank", "create_folder", {{"path", "  "}}, "create_folder NOT run \u2014 no folder path was given."},
      {"create_note no .md", "create_note", {{"path", "Idea"}, {"content", "x"}},
       "create_note NOT run \u2014 no valid note path was given. If the user is just chatting and didn't ask to create "
       "a specific note, don't call tools at all; just reply normally."},
      {"create_note exists", "create_note", {{"path", " Exists.md "}, {"content", "x"}},
       "Refused: note 'Exists.md' already exists. Use append_to_note instead."},
      {"append no .md", "append_to_note", {{"path", "x.txt"}, {"content", "x"}},
       "append_to_note NOT run \u2014 no valid note path. If this isn't an explicit request to write to a specific "
       "note, don't call tools; just reply normally."},
      {"append private", "append_to_note", {{"path", "Secret.md"}, {"content", "x"}},
       "append_to_note REFUSED \u2014 Secret.md is marked private. The user must untoggle privacy on the note before "
       "OSSEL can write to it."},
      {"edit no .md", "edit_note", {{"path", "x"}, {"old_string", "a"}, {"new_string", "b"}},
       "edit_note NOT run \u2014 `path` must be a .md path relative to the notes root file (e.g. "
       "'Dailies/2026-05-22.md')."},
      {"edit empty old", "edit_note", {{"path", "Exists.md"}, {"old_string", ""}, {"new_string", "b"}},
       "edit_note NOT run \u2014 `old_string` must be a non-empty exact substring of the note. Read the note first if "
       "you don't have its current text."},
      {"edit private", "edit_note", {{"path", "Secret.md"}, {"old_string", "plan"}, {"new_string", "b"}},
       "edit_note REFUSED \u2014 Secret.md is marked private. The user must untoggle privacy on the note before OSSEL "
       "can edit it."},
      {"edit missing", "edit_note", {{"path", "Nope.md"}, {"old_string", "a"}, {"new_string", "b"}},
       "edit_note NOT run \u2014 note not found: Nope.md"},
      {"edit not found", "edit_note", {{"path", "Exists.md"}, {"old_string", "zzz"}, {"new_string", "b"}},
       "edit_note NOT run \u2014 old not found in 'Exists.md'"},
      {"read private", "read_note", {{"path", "Secret.md"}},
       "[private] Secret.md is marked private by the user \u2014 its contents are hidden from you. Do not speculate "
       "about what's inside."},
      {"read missing", "read_note", {{"path", "Nope.md"}}, "Note not found: Nope.md"},
      {"chatlog blank", "read_chatlog", {{"date", " "}}, "read_chatlog NOT run \u2014 no `date` provided."},
      {"chatlog missing", "read_chatlog", {{"date", "1999-01-01"}},
       "No chat log for 1999-01-01 (expected at 1999-01-01.md)."},
      {"activity blank", "read_activity", json::object(), "read_activity NOT run \u2014 no `date` provided."},
      {"activity none", "read_activity", {{"date", "1999-01-01"}}, "No activity recorded for 1999-01-01."},
      {"no tags", "list_tags", json::object(), "No hashtags found in any notes yet."},
      {"search none", "search_notes", {{"query", "zebra"}}, "No results for: zebra"},
      {"export no .md", "export_pdf", {{"path", "x"}},
       "export_pdf NOT run \u2014 path must be a .md path relative to the notes root (e.g. 'Projects/Resend "
       "Idea.md')."},
      {"export missing", "export_pdf", {{"path", "Nope.md"}},
       "export_pdf NOT run \u2014 'Nope.md' doesn't exist in your notes. If you're guessing the path, call "
       "search_notes first."},
      {"open no .md", "open_inline_note", {{"path", "x"}},
       "open_inline_note NOT run \u2014 path must be a .md path relative to the notes root (e.g. 'dudozez.md', "
       "'Projects/ossel/OSSEL.md')."},
      {"open missing", "open_inline_note", {{"path", "Nope.md"}},
       "open_inline_note NOT run \u2014 'Nope.md' doesn't exist in your notes. If you're guessing the path, call "
       "search_notes first."},
      {"write_command missing", "write_command", {{"name", "x"}},
       "write_command NOT run \u2014 missing: description, body. Note: write_command is ONLY for creating a new "
       "reusable slash command when the user explicitly asks for one. To put content (text, a link, a note) into your "
       "notes, use append_to_note or create_note instead."},
      {"unknown", "delete_everything", json::object(), "Unknown tool: delete_everything"},
  };
  // The padded " Exists.md " case expects the trimmed name in its refusal, so the path is trimmed
  // before the existence check. The last case shows that an unregistered tool name also yields
  // text rather than a throw.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(execute(c.tool, c.args), c.expected);
  }
  // The private note must still be byte-identical even though append_to_note and edit_note were
  // both aimed at it.
  EXPECT_EQ(get("Secret.md"), std::string(PRIVATE_HEAD) + "the plan\n");
  EXPECT_EQ(get("Exists.md"), "old\n");
  EXPECT_EQ(activity(), "");
}

// The steps share one vault and build on each other. The edits on Ideas.md take "a b a" to "c b c"
// and then to "c c", and each writing step must leave its own line in today's activity log.
TEST_F(Tools, WritingToolsChangeTheVaultAndLogTheirActivity) {
  EXPECT_EQ(execute("create_folder", {{"path", " Music/Jazz "}}), "Created folder: Music/Jazz");
  EXPECT_TRUE(fs::is_directory(tmp.path() / "vault" / "Music" / "Jazz"));

  EXPECT_EQ(execute("create_note", {{"path", "Empty.md"}, {"content", ""}}), "Created note: Empty.md");
  EXPECT_EQ(get("Empty.md"), "");  // no attribution above nothing

  EXPECT_EQ(execute("create_note", {{"path", "Idea.md"}, {"content", "spark"}}), "Created note: Idea.md");
  const std::string idea = get("Idea.md");
  // rfind(prefix, 0) == 0 is a starts-with test. The new note opens with the attribution line, and
  // everything from its first newline on is the content plus one trailing newline.
  EXPECT_EQ(idea.rfind("**[[OSSEL]] \u00b7 ", 0), 0u);
  EXPECT_EQ(idea.substr(idea.find('\n')), "\nspark\n");

  put("List.md", "- one\n");
  EXPECT_EQ(execute("append_to_note", {{"path", "List.md"}, {"content", "- two"}}), "Appended to: List.md");
  const std::string list = get("List.md");
  // The appended block sits one blank line below the old text and opens with the attribution.
  // rfind("**\n") finds where the attribution line ends, so what follows must be exactly the
  // content and a newline.
  EXPECT_EQ(list.rfind("- one\n\n**[[OSSEL]] \u00b7 ", 0), 0u);
  EXPECT_EQ(list.substr(list.rfind("**\n")), "**\n- two\n");

  // Appending to a note that is missing, in a folder that is missing, creates both, and the new
  // note starts directly with the attribution.
  EXPECT_EQ(execute("append_to_note", {{"path", "New/Fresh.md"}, {"content", "hello"}}), "Appended to: New/Fresh.md");
  EXPECT_EQ(get("New/Fresh.md").rfind("**[[OSSEL]]", 0), 0u);

  put("Ideas.md", "a b a\n");
  // "a" occurs twice in "a b a", so without replace_all the edit is refused and the refusal states
  // the count. The next call passes replace_all, changes both occurrences and reports 2.
  EXPECT_EQ(execute("edit_note", {{"path", "Ideas.md"}, {"old_string", "a"}, {"new_string", "c"}}),
            "edit_note NOT run \u2014 old appears 2 times in 'Ideas.md'; pass replace_all=True to change every "
            "occurrence");
  EXPECT_EQ(execute("edit_note", {{"path", "Ideas.md"}, {"old_string", "a"}, {"new_string", "c"}, {"replace_all", true}}),
            "Edited 2 occurrences in Ideas.md");
  // An empty new_string is reported as a deletion and logged with the "deleted-from" verb instead
  // of "edited".
  EXPECT_EQ(execute("edit_note", {{"path", "Ideas.md"}, {"old_string", " b"}, {"new_string", ""}}),
            "Deleted 1 occurrence in Ideas.md");
  EXPECT_EQ(get("Ideas.md"), "c c\n");

  // Each expected entry is searched from its leading separator onward, so whatever precedes that
  // separator on a log line is not checked.
  const std::string log = activity();
  for (const char *line : {" \u00b7 folder created \u00b7 Music/Jazz\n", " \u00b7 note created \u00b7 Empty.md\n",
                           " \u00b7 note appended \u00b7 List.md\n", " \u00b7 note edited \u00b7 Ideas.md\n",
                           " \u00b7 note deleted-from \u00b7 Ideas.md\n"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
}

// The cases run in order on one file: x.md is renamed within A, then moved to B, then moved to the
// root. Each src is the previous case's dst, and only the move that keeps the folder is logged as
// a rename.
TEST_F(Tools, MoveNoteNamesTheKindAndWhetherTheFolderChanged) {
  struct Case {
    const char *name;
    const char *src, *dst, *verb;
    bool folder;
  } cases[] = {
      {"note renamed", "A/x.md", "A/y.md", "note renamed", false},
      {"note moved", "A/y.md", "B/y.md", "note moved", false},
      {"note to root", "B/y.md", "y.md", "note moved", false},
  };
  put("A/x.md", "x");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(execute("move_note", {{"src", c.src}, {"dst", c.dst}}),
              std::string("Moved: ") + c.src + " -> " + c.dst);
    // The activity entry joins source and destination with an arrow, while the reply text uses
    // "->".
    EXPECT_NE(activity().find(std::string(" \u00b7 ") + c.verb + " \u00b7 " + c.src + " \u2192 " + c.dst),
              std::string::npos);
  }
  EXPECT_EQ(get("y.md"), "x");
  // A source that does not exist comes back as text starting "Error moving note: " rather than as
  // a throw.
  EXPECT_EQ(execute("move_note", {{"src", "gone.md"}, {"dst", "x.md"}}).rfind("Error moving note: ", 0), 0u);
}

// [[x]] names the note by its bare title and is left alone. [[A/x|there]] spells out the folder,
// so it is rewritten to B with its alias kept. The reply counts the one note whose links changed.
TEST_F(Tools, MoveNoteRewritesLinksThatSpelledTheFolder) {
  put("A/x.md", "x");
  put("links.md", "[[x]] and [[A/x|there]]\n");
  EXPECT_EQ(execute("move_note", {{"src", "A/x.md"}, {"dst", "B/x.md"}}),
            "Moved: A/x.md -> B/x.md (links updated in 1 note)");
  EXPECT_EQ(get("links.md"), "[[x]] and [[B/x|there]]\n");
}

// The note holds 5000 two-byte characters. The reply keeps exactly the first 4000 whole characters
// and then the marker, so no character is split. A short note comes back unchanged, with no
// marker.
TEST_F(Tools, ReadingToolsCutLongTextsAtCodePoints) {
  std::string long_text;
  for (int i = 0; i < 5000; ++i) long_text += "\u00e9";
  put("Long.md", long_text);
  std::string expected;
  for (int i = 0; i < 4000; ++i) expected += "\u00e9";
  EXPECT_EQ(execute("read_note", {{"path", "Long.md"}}), expected + "\n[...truncated]");
  put("Short.md", "hi\n");
  EXPECT_EQ(execute("read_note", {{"path", "Short.md"}}), "hi\n");
  // A directory whose name ends in .md passes the path check but cannot be read as a note. That
  // failure comes back as text starting "Error reading note: ".
  fs::create_directories(tmp.path() / "vault" / "Music.md");
  EXPECT_EQ(execute("read_note", {{"path", "Music.md"}}).rfind("Error reading note: ", 0), 0u);

  // A chat turn and an activity entry are written through the vault functions, so the read tools
  // find them under today's ISO date.
  vault::save_chat_turn("you", "what's up");
  const std::string today = vault::iso_date(vault::local_now());
  const std::string log = execute("read_chatlog", {{"date", today}});
  EXPECT_NE(log.find("what's up"), std::string::npos);
  vault::log_activity("note created", "Short.md");
  EXPECT_NE(execute("read_activity", {{"date", today}}).find("note created \u00b7 Short.md"), std::string::npos);
}

// Builds 53 tags. For #t00, #t01 and #t02, k runs from 0 to 60 - i inclusive, giving 61, 60 and 59
// uses; each of the other 50 tags gets 2.
TEST_F(Tools, ListTagsShowsFiftyAndCountsTheRest) {
  std::string text;
  for (int i = 0; i < 53; ++i) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "#t%02d", i);
    for (int k = 0; k <= (i < 3 ? 60 - i : 1); ++k) text += std::string(tag) + " ";
    text += "\n";
  }
  put("Tags.md", text);
  const std::string out = execute("list_tags", json::object());
  std::istringstream in(out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // The output has one header, fifty tag lines ordered by count and one overflow line, which makes
  // 52. Of the 53 tags, 50 are shown, which leaves the "+3" line.
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[0], "Tags (53 unique):");
  EXPECT_EQ(lines[1], "  - #t00 (61)");
  EXPECT_EQ(lines[3], "  - #t02 (59)");
  EXPECT_EQ(lines[4], "  - #t03 (2)");
  EXPECT_EQ(lines[51], "(+3 less-used tags)");
}

// Hidden.md also contains "zebra" and "#x" but is never listed. "#y" appears only in the private
// note, so the tag search reports no notes. The padded query " zebra " is trimmed.
TEST_F(Tools, SearchLeavesPrivateNotesOut) {
  put("Open.md", "zebra notes #x\n");
  put("Hidden.md", std::string(PRIVATE_HEAD) + "zebra secrets #x #y\n");
  EXPECT_EQ(execute("search_notes", {{"query", " zebra "}}), "Matches:\n- Open.md");
  EXPECT_EQ(execute("search_notes", {{"query", "#x"}}), "Matches:\n- Open.md");
  EXPECT_EQ(execute("search_notes", {{"query", "#y"}}), "No notes tagged #y");
}

TEST_F(Tools, ExportReportsItsRealOutcome) {
  put("P/Note.md", "x");
  // The path is trimmed before the existence check, and the success reply names the trimmed path.
  EXPECT_EQ(execute("open_inline_note", {{"path", " P/Note.md "}}), "Opened inline: P/Note.md");

  std::vector<std::string> exported;
  // An exporter whose outcome each case chooses.
  struct fake_exporter : pdf::note_exporter {
    std::function<std::string(std::string_view)> outcome;
    std::string export_note(std::string_view p) override { return outcome(p); }
  } fake;
  struct Case {
    const char *name;
    std::function<std::string(std::string_view)> exporter;
    const char *result;
  } cases[] = {
      {"written",
       [&](std::string_view p) {
         exported.emplace_back(p);
         return std::string("System/Exports/Note_2026-05-24_0915.pdf");
       },
       "exported P/Note.md to System/Exports/Note_2026-05-24_0915.pdf"},
      {"failed", [](std::string_view) -> std::string { throw std::runtime_error("pdf wasn't written. edge said: boom"); },
       "export_pdf failed \u2014 pdf wasn't written. edge said: boom"},
      {"no exporter", nullptr, "export_pdf NOT run \u2014 PDF export is not available in this version yet."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fake.outcome = c.exporter;
    // The panel is rebuilt with a pointer to the fake, or with null for the "no exporter" case. A
    // null exporter yields the "not available" refusal.
    host = panel(c.exporter ? &fake : nullptr);
    // The failing exporter throws, yet execute returns text ending in the exception's message.
    // Only the "written" case records a path, and the final check confirms exactly one call with
    // the untrimmed note path.
    EXPECT_EQ(execute("export_pdf", {{"path", "P/Note.md"}}), c.result);
  }
  EXPECT_EQ(exported, std::vector<std::string>{"P/Note.md"});
}

// Unlike refusals, these inputs make execute throw. The causes are a missing required argument, an
// argument of the wrong JSON type, or a path that climbs out of the vault. In every case a.md must
// stay unchanged.
TEST_F(Tools, CallsTheToolCannotAnswerThrow) {
  put("a.md", "x");
  struct Case {
    const char *name;
    const char *tool;
    json args;
  } cases[] = {
      {"move without dst", "move_note", {{"src", "a.md"}}},
      {"move without src", "move_note", {{"dst", "a.md"}}},
      {"number as path", "read_note", {{"path", 5}}},
      {"text as flag", "edit_note", {{"path", "a.md"}, {"old_string", "x"}, {"new_string", "y"}, {"replace_all", "yes"}}},
      {"open outside", "open_inline_note", {{"path", "../../outside.md"}}},
      {"export outside", "export_pdf", {{"path", "../../outside.md"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_ANY_THROW(execute(c.tool, c.args));
  }
  EXPECT_EQ(get("a.md"), "x");
}

// handler_only calls the row's handler directly, so Plain.md gets exactly "raw", with no
// attribution and no trailing newline. The same call through execute gets both. edit_note's
// new_string is not wrapped, so Open.md becomes just "y".
TEST_F(Tools, AttributionWrapperTouchesOnlyNonEmptyContentOfTwoTools) {
  put("Open.md", "x");
  // The handler gets the content as given; only the executor adds the line.
  EXPECT_EQ(handler_only("append_to_note", {{"path", "Plain.md"}, {"content", "raw"}}), "Appended to: Plain.md");
  EXPECT_EQ(get("Plain.md"), "raw");
  EXPECT_EQ(execute("append_to_note", {{"path", "Wrapped.md"}, {"content", "raw"}}),
            "Appended to: Wrapped.md");
  const std::string wrapped = get("Wrapped.md");
  // The attribution prefix is 15 bytes long: 14 ASCII bytes plus 2 for the middle dot in UTF-8.
  // The last 5 bytes are the newline, "raw" and the added trailing newline.
  EXPECT_EQ(wrapped.substr(0, 15), "**[[OSSEL]] \u00b7 ");
  EXPECT_EQ(wrapped.substr(wrapped.size() - 5), "\nraw\n");
  EXPECT_EQ(execute("edit_note", {{"path", "Open.md"}, {"old_string", "x"}, {"new_string", "y"}}),
            "Edited 1 occurrence in Open.md");
  EXPECT_EQ(get("Open.md"), "y");
}

}  // namespace
