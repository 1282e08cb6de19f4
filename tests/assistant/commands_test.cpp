// Slash commands and skills: command files and their front matter, the name rule, message
// parsing, placeholder order, the chat route's expansion step, the two tools and GET /commands.
#include <gtest/gtest.h>

#include <string>

#include "server/assistant/commands.h"
#include "server/frame/app_paths.h"
#include "server/frame/state.h"
#include "tests/support/sidecar.h"
#include "tests/support/temp_dir.h"

namespace cmd = ossel::assistant::commands;
namespace frame = ossel::frame;
namespace vault = ossel::vault;
using ossel::test::read_file;
using ossel::test::temp_dir;
using ossel::test::write_file;

namespace {

// The fixture points the process-wide app root and vault root at two temp directories; command
// files are looked up under data/commands of the app root. Every test here depends on SetUp having
// run first.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The vault folder is created up front; the commands folder is not, so the first list_all sees
    // no folder at all.
    std::filesystem::create_directories(root.path());
    frame::set_app_root(app.path());
    frame::set_vault_root(root.path());
  }
  std::filesystem::path dir() const { return app.path() / "data" / "commands"; }
  temp_dir app, root;
};

// A fixed "now" for the context builders, so the date placeholder and the dailies window do not
// follow the real clock.
const vault::local_time kToday{2026, 5, 24, 9, 30, 0};

}  // namespace

// The cases show that front matter is taken only when the file begins with "---" and a line feed,
// and a later line feed is followed by "---" and its own line feed. Anything else is all body with
// no keys. The closing fence is searched only from the fifth character on. So two fences with
// nothing between them are body, while one blank line between them makes empty front matter.
TEST(CommandFile, FrontMatter) {
  struct Case {
    const char *name;
    const char *text;
    const char *display;  // nullptr: no `name` key
    const char *description;
    const char *body;
  } cases[] = {
      {"no front matter", "Plan for {{date}}\n", nullptr, nullptr, "Plan for {{date}}\n"},
      {"closed", "---\nname: Stand-up\ndescription: daily plan\n---\nBody\n", "Stand-up", "daily plan", "Body\n"},
      {"unclosed is all body", "---\nname: x\nBody\n", nullptr, nullptr, "---\nname: x\nBody\n"},
      {"closing line without line feed", "---\nname: x\n---", nullptr, nullptr, "---\nname: x\n---"},
      {"closing must start at the fifth character", "---\n---\nbody", nullptr, nullptr, "---\n---\nbody"},
      {"empty front matter line", "---\n\n---\nbody", nullptr, nullptr, "body"},
      {"later key wins, first colon splits", "---\nname: a\nname :  b: c \nnot a key\n---\n", "b: c", nullptr, ""},
      {"dashes inside the body stay", "---\ndescription: d\n---\nx\n---\ny", nullptr, "d", "x\n---\ny"},
      {"must begin the file", " ---\nname: x\n---\nb", nullptr, nullptr, " ---\nname: x\n---\nb"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // key() returns a pointer that is null when the key is absent, which is why the table uses
    // nullptr for "no key".
    const auto f = cmd::parse_command_file(c.text);
    const std::string *name = f.key("name");
    const std::string *description = f.key("description");
    if (c.display) EXPECT_EQ(*name, c.display);
    else EXPECT_EQ(name, nullptr);
    if (c.description) EXPECT_EQ(*description, c.description);
    else EXPECT_EQ(description, nullptr);
    EXPECT_EQ(f.body, c.body);
  }
}

// The cases show a command is a slash at the start of the trimmed text followed directly by a
// name, which ends at the first space or tab. The rest, trimmed, is the arguments, and inner line
// feeds are kept. A slash followed by nothing or by a blank is no command.
TEST(CommandInput, Parse) {
  struct Case {
    const char *name;
    const char *text;
    const char *command;  // nullptr: no command
    const char *args;
  } cases[] = {
      {"bare", "/standup", "standup", ""},
      {"with arguments", "  /research tide pools \n and more  ", "research", "tide pools \n and more"},
      {"tab separates", "/a\tb", "a", "b"},
      {"unicode name", "/r\u00e9sum\u00e9 x", "r\u00e9sum\u00e9", "x"},
      {"lone slash", "/", nullptr, nullptr},
      {"slash then blank", "/ standup", nullptr, nullptr},
      {"not at the start", "run /standup", nullptr, nullptr},
      {"empty", "", nullptr, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto in = cmd::parse_input(c.text);
    ASSERT_EQ(in.has_value(), c.command != nullptr);
    if (!in) continue;
    EXPECT_EQ(in->first, c.command);
    EXPECT_EQ(in->second, c.args);
  }
}

TEST(CommandExpand, PlaceholderOrder) {
  // The fields in order are user, date, the arguments text, an active note that was not computed,
  // and the dailies text; the arguments themselves contain placeholders.
  const cmd::command_context ctx{"ada", "2026-05-24", "{{user}} {{dailies}} {{active_note}} {{other}}", std::nullopt,
                                 std::string("DAILIES")};
  // Arguments are filled after {{user}} and {{date}}, before {{dailies}}: a {{dailies}} typed
  // there is filled, a {{user}} is not; {{active_note}} was not computed, so it stays.
  EXPECT_EQ(cmd::expand("[{{args}}] {{user}}/{{date}}/{{dailies}}", ctx),
            "[{{user}} DAILIES {{active_note}} {{other}}] ada/2026-05-24/DAILIES");
  // Every {{user}} is replaced, but only the exact spelling matches: spaces inside the braces
  // leave the text as it is.
  EXPECT_EQ(cmd::expand("{{user}}{{user}}{{ user }}", ctx), "adaada{{ user }}");
}

TEST_F(Commands, LoadListAndNames) {
  EXPECT_TRUE(cmd::list_all().empty());  // no folder yet
  // Carriage returns are stripped on load, so the body below has plain line feeds.
  write_file(dir() / "standup.md", "Plan for {{date}}\r\nthen go\r\n");
  write_file(dir() / "b-two.md", "---\r\nname: Second\r\ndescription: the second one\r\n---\r\nBody\r\n");
  write_file(dir() / "a.md", "---\ndescription: first\n---\n");
  write_file(dir() / "notes.txt", "not a command");
  // Only a lower-case ".md" counts: the .txt file, the ".MD" file and a directory named like a
  // command are all passed over.
  write_file(dir() / "upper.MD", "not a command either");
  std::filesystem::create_directories(dir() / "folder.md");
  write_file(dir() / "broken.md", "bad \xff byte");

  auto standup = cmd::load("standup");
  ASSERT_TRUE(standup);
  EXPECT_EQ(standup->name, "standup");
  EXPECT_EQ(standup->description, "");
  EXPECT_EQ(standup->body, "Plan for {{date}}\nthen go\n");
  EXPECT_EQ(standup->path, dir() / "standup.md");

  // Names with path parts, empty names, unknown names and names whose file is not a lower-case .md
  // file all give no command rather than an error.
  for (const char *bad : {"../standup", "sub/standup", "..", "", "nosuch", "notes", "folder"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(cmd::load(bad));
  }
  // load throws on a file that cannot be decoded, yet list_all below still returns three entries,
  // so listing passes over that file instead of throwing.
  EXPECT_THROW(cmd::load("broken"), std::exception);

  // The list is ordered by file name (a, b-two, standup), while each entry shows the front matter
  // name when there is one.
  const auto all = cmd::list_all();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].name, "a");
  EXPECT_EQ(all[0].description, "first");
  EXPECT_EQ(all[1].name, "Second");
  EXPECT_EQ(all[1].description, "the second one");
  EXPECT_EQ(all[2].name, "standup");
}

TEST_F(Commands, SaveAndSkillDocument) {
  // save trims the body, ends it with one line feed, and writes a front matter block with name and
  // description. Saving under the same name overwrites the file.
  const auto p = cmd::save("weekly-review", "sum up the week", "\n  Review {{dailies}}  \n\n");
  EXPECT_EQ(p, dir() / "weekly-review.md");
  EXPECT_EQ(read_file(p), "---\nname: weekly-review\ndescription: sum up the week\n---\nReview {{dailies}}\n");
  cmd::save("weekly-review", "v2", "new");
  EXPECT_EQ(cmd::load("weekly-review")->body, "new\n");

  // skill_doc uses the same fences but puts a blank line between the closing fence and the trimmed
  // body, and it returns the text instead of writing it.
  EXPECT_EQ(cmd::skill_doc("pdf-tidy", "Use when tidying PDFs", " Do it. "),
            "---\nname: pdf-tidy\ndescription: Use when tidying PDFs\n---\n\nDo it.\n");

  struct Case {
    const char *name;
    const char *bad;
  } cases[] = {{"upper case", "Daily"}, {"blank", "a b"}, {"empty", ""}, {"path", "../x"}, {"underscore", "a_b"}};
  // Each bad name must make save and skill_doc throw command_error. The two messages are worded
  // the same apart from "command" versus "skill".
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      cmd::save(c.bad, "d", "b");
      ADD_FAILURE() << "saved";
    } catch (const cmd::command_error &e) {
      EXPECT_EQ(std::string(e.what()),
                "invalid command name '" + std::string(c.bad) + "' \u2014 use lowercase letters, digits, hyphens only");
    }
    try {
      cmd::skill_doc(c.bad, "d", "b");
      ADD_FAILURE() << "drafted";
    } catch (const cmd::command_error &e) {
      EXPECT_EQ(std::string(e.what()),
                "invalid skill name '" + std::string(c.bad) + "' \u2014 use lowercase letters, digits, hyphens only");
    }
  }
  // The "../x" case wrote nothing outside the commands folder.
  EXPECT_FALSE(std::filesystem::exists(app.path() / "x.md"));
}

TEST_F(Commands, ContextUserDateAndDailies) {
  write_file(root.path() / "Dailies/2026-05-24.md", "today's plan");
  // The window keeps non-empty dailies, newest first, each under an "=== date ===" heading, with a
  // blank line between entries. The empty one is skipped and the oldest falls outside the window.
  write_file(root.path() / "Dailies/2026-05-22.md", "");  // an empty daily is no day to show
  write_file(root.path() / "Dailies/2026-05-20.md", "thursday");
  write_file(root.path() / "Dailies/2026-05-17.md", "eight days ago");

  // The display_name key supplies {{user}}. An empty value falls back to the login name, which is
  // checked only as non-empty.
  frame::set_key("display_name", "Ada");
  auto ctx = cmd::build_context("{{user}} {{dailies}}", "x", std::nullopt, kToday);
  EXPECT_EQ(ctx.user, "Ada");
  EXPECT_EQ(ctx.date, "2026-05-24");
  EXPECT_EQ(ctx.args, "x");
  // The active note is not computed because the text lacks {{active_note}}; dailies is computed
  // because the text asks for it.
  EXPECT_FALSE(ctx.active_note);
  ASSERT_TRUE(ctx.dailies);
  EXPECT_EQ(*ctx.dailies, "=== 2026-05-24 ===\ntoday's plan\n\n=== 2026-05-20 ===\nthursday");

  frame::set_key("display_name", "");
  EXPECT_FALSE(cmd::build_context("", "", std::nullopt, kToday).user.empty());  // the login name

  // When asked for, a missing note or a missing Dailies folder gives fixed wording rather than an
  // empty string.
  EXPECT_EQ(*cmd::build_context("{{active_note}}", "", std::nullopt, kToday).active_note, "(no note open)");
  std::filesystem::remove_all(root.path() / "Dailies");
  EXPECT_EQ(*cmd::build_context("{{dailies}}", "", std::nullopt, kToday).dailies, "(no daily notes found)");
}

TEST_F(Commands, ExpandMessageForTheChatRoute) {
  write_file(dir() / "standup.md", "Plan for {{date}}");
  write_file(dir() / "peek.md", "Note: {{active_note}} / {{args}}");
  write_file(root.path() / "Open.md", "open text");
  write_file(root.path() / "Secret.md", "privacy : locked\nsecret text");

  // expand_message returns nothing for an unknown command or text without a leading slash, so the
  // chat route can send such text on unchanged.
  EXPECT_EQ(cmd::expand_message("/standup", std::nullopt, kToday), "Plan for 2026-05-24");
  EXPECT_FALSE(cmd::expand_message("/nosuch do this", std::nullopt, kToday));
  EXPECT_FALSE(cmd::expand_message("standup", std::nullopt, kToday));
  EXPECT_EQ(cmd::expand_message("/peek a b", std::string("Open.md"), kToday), "Note: open text / a b");
  // A note with a "privacy : locked" line, a note that does not exist, and a path leading out of
  // the vault all read as no note open.
  EXPECT_EQ(cmd::expand_message("/peek", std::string("Secret.md"), kToday), "Note: (no note open) / ");
  EXPECT_EQ(cmd::expand_message("/peek", std::string("Gone.md"), kToday), "Note: (no note open) / ");
  EXPECT_EQ(cmd::expand_message("/peek", std::string("../outside.md"), kToday), "Note: (no note open) / ");
}

TEST_F(Commands, WriteCommandAndSkillTools) {
  // The tool wrappers report problems as returned text instead of throwing. Missing fields are
  // listed in order (name, body), and a bad name comes back inside an error message.
  EXPECT_EQ(cmd::write_command_tool("", "d", ""),
            "write_command NOT run \u2014 missing: name, body. Note: write_command is ONLY for creating a new reusable "
            "slash command when the user explicitly asks for one. To put content (text, a link, a note) into your "
            "notes, use append_to_note or create_note instead.");
  EXPECT_EQ(cmd::write_command_tool("idea", "jot an idea", "Append {{args}}"),
            "Created /idea: jot an idea\nSaved to: " + (dir() / "idea.md").string());
  EXPECT_EQ(cmd::write_command_tool("Idea", "d", "b"),
            "Error creating command: invalid command name 'Idea' \u2014 use lowercase letters, digits, hyphens only");

  EXPECT_EQ(cmd::write_skill_tool("x", "", ""),
            "write_skill NOT run \u2014 missing: description, body. write_skill drafts a Claude Code skill into the "
            "'Claude Skills' folder of your notes for the user to review.");
  EXPECT_EQ(cmd::write_skill_tool("pdf-tidy", "Use when tidying", "Do it."),
            "Drafted skill 'pdf-tidy' \u2192 Claude Skills/pdf-tidy.md (in your notes folder, for review). NOT active "
            "yet: to enable it, have Claude Code copy this file's contents to ~/.claude/skills/pdf-tidy/SKILL.md.");
  // The drafted skill is written into a folder of the vault, with the same text skill_doc
  // produces.
  EXPECT_EQ(read_file(root.path() / "Claude Skills/pdf-tidy.md"),
            "---\nname: pdf-tidy\ndescription: Use when tidying\n---\n\nDo it.\n");
  EXPECT_EQ(cmd::write_skill_tool("Bad", "d", "b"),
            "Error drafting skill: invalid skill name 'Bad' \u2014 use lowercase letters, digits, hyphens only");
}

// GET /commands lists entries by file name, not display name: alpha comes before Zeta, and the
// .txt file is left out. Before any file exists, the list is empty.
TEST(CommandsRoute, ListsCommandsInFileNameOrder) {
  ossel::test::sidecar s;
  s.start();
  auto cli = s.client();
  auto res = cli.Get("/commands");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(ossel::test::json_of(res), nlohmann::ordered_json::parse(R"({"commands": []})"));

  write_file(s.data_dir() / "commands/zeta.md", "---\nname: Zeta\ndescription: last\n---\nz");
  write_file(s.data_dir() / "commands/alpha.md", "no front matter");
  write_file(s.data_dir() / "commands/readme.txt", "skipped");
  res = cli.Get("/commands");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(ossel::test::json_of(res), nlohmann::ordered_json::parse(
                                           R"({"commands": [{"name": "alpha", "description": ""},
                                                            {"name": "Zeta", "description": "last"}]})"));
}
