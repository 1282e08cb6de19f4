// Built-in slash commands: through the chat route they act without a model (only /new asks one);
// they change notes as the assistant, the text they replace kept with that source, and when it
// cannot be kept the command changes nothing and says why.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "server/assistant/builtin_commands.h"
#include "server/frame/app_paths.h"
#include "server/vault/daily.h"
#include "server/vault/history.h"
#include "server/vault/notes.h"
#include "tests/assistant/chat_support.h"
#include "tests/day/day_support.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace ossel;

namespace {

// Each test gets a fresh temporary vault and app folder with version history switched on, so notes
// start with no kept versions.
class BuiltinHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    frame::set_app_root(tmp / "app");
    frame::set_vault_root(tmp / "vault");
    fs::create_directories(tmp / "vault");
    vault::history_limits lim;
    lim.prune_every = 0;
    // History lives in its own folder outside the vault, and the second test depends on that: it
    // plants a plain file named chunks inside it.
    vault::enable_history({.folder = tmp / "history", .limits = lim, .clock = {}, .coalesce = true});
  }
  // Turning history off again means the next test's SetUp starts from a disabled state, and
  // nothing keeps writing into this test's temporary folder once it is gone.
  void TearDown() override { vault::disable_history(); }
  test::temp_dir tmp;
  // 08:00 on 4 March 2031, a fixed moment, so the daily note that /task writes to is known before
  // the command runs.
  const day::local_dt now = std::chrono::local_days{std::chrono::year{2031} / 3 / 4} + std::chrono::hours{8};
};

TEST_F(BuiltinHistory, SlashCommandsKeepWhatTheyReplaceAsTheAssistant) {
  // The daily note path is derived from the same moment passed to the command, so the task case
  // checks the file the command actually picks.
  const std::string daily = vault::daily_path(day::to_vault_time(now));
  // Each case pairs a command with the one note it is expected to change.
  struct Case {
    const char *name;
    const char *command;
    std::string note;
  } cases[] = {
      {"save", "/save Inbox more text", "Inbox.md"},
      {"task", "/task buy milk", daily},
      {"remember", "/remember tea, not coffee", frame::MEMORY_NOTE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Written by the app itself, so the replaced text is its own and not another program's.
    fs::create_directories((tmp / "vault" / c.note).parent_path());
    vault::write_note(c.note, "before\n");
    // A freshly written note has no versions yet, so exactly one version after the command can
    // only have come from the command itself.
    ASSERT_TRUE(vault::list_versions(c.note).empty());
    // The result must be present, meaning the text was taken as a built-in command and handled
    // without a model.
    const auto ev = assistant::run_builtin_command(c.command, now);
    ASSERT_TRUE(ev);
    // The tool result must not report an error; if it does, its text is printed to explain the
    // failure.
    EXPECT_EQ(ev->result.find("error"), std::string::npos) << ev->result;
    const auto versions = vault::list_versions(c.note);
    // Exactly one version is kept per command. It is marked as written by the assistant and holds
    // "before\n", the text that was replaced, not the new text.
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].source, vault::write_source::ASSISTANT);
    EXPECT_EQ(vault::read_version(c.note, versions[0].id), "before\n");
  }
}

// A plain file sits where history expects a folder, so keeping the old text fails with the
// system's "Not a directory", which reappears in the reply.
TEST_F(BuiltinHistory, ASlashCommandWhoseVersionCannotBeKeptChangesNothing) {
  test::write_file(tmp / "vault" / "Inbox.md", "before\n");
  test::write_file(tmp / "history" / "chunks", "not a folder");
  const auto ev = assistant::run_builtin_command("/save Inbox more text", now);
  ASSERT_TRUE(ev);
  // The reply names the note, says nothing was written, and gives both the history failure and the
  // reason the write is refused.
  EXPECT_EQ(ev->reply,
            "couldn't save to `Inbox.md`: not written: the note's current text could not be kept in its history "
            "(Not a directory), and the assistant's changes must stay undoable");
  // The note still reads "before\n". The command refuses to write rather than writing without a
  // version to undo to.
  EXPECT_EQ(test::read_file(tmp / "vault" / "Inbox.md"), "before\n");
}

using namespace ossel::test;

// Goes through the real chat route. /task, /save, /remember, /wrong and a bad /save all run
// without any request to the model; only the closing /new uses the one scripted answer.
TEST(ChatBuiltins, TaskSaveRememberAndWrongActWithoutAModel) {
  fake_http model;
  script(model, {{text_chunk("model answer"), DONE}});
  // A morning clock, so "at 11:59pm" is always still ahead.
  temp_dir clock_dir;
  // The sidecar reads its time from a file that fake_clock controls. Here it is set to 09:00, so a
  // time late the same day is still in the future.
  auto o = faked_options(clock_dir.path() / "clock");
  fake_clock clock(clock_dir.path() / "clock");
  clock.set("2026-05-24T09:00:00");
  // Takes the state from api_options so that the one /new request goes to the fake model.
  o.state_json = api_options(model).state_json;
  sidecar s{o};

  // Sends a single user message as a whole conversation and returns the parsed stream lines.
  auto one = [&](const std::string &text) { return post_chat(s, chat_body({user(text)})); };
  auto lines = one("/task buy milk");
  ASSERT_FALSE(lines.empty());
  // A plain task becomes an append to the daily note. The path is read from the tool line rather
  // than computed, and the file must then contain an unchecked "- [ ] buy milk" line.
  EXPECT_EQ(lines[0]["name"], "append_to_note");
  const std::string daily = lines[0]["args"]["path"];
  EXPECT_NE(ossel::test::read_file(s.vault() / daily).find("- [ ] buy milk\n"), std::string::npos);

  // A time of day in the text turns the task into a reminder instead of a daily-note line.
  lines = one("/task call the bank at 11:59pm");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0]["name"], "set_reminder") << lines[0];

  // The first word is the note path and gets ".md" added. The rest of the text is what ends up in
  // the note.
  lines = one("/save Projects/Plan keep it small");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["args"]["path"], "Projects/Plan.md");
  EXPECT_NE(ossel::test::read_file(s.vault() / "Projects/Plan.md").find("keep it small"), std::string::npos);

  // Both /remember and /wrong add their text to the same memory note, dudozez.md.
  one("/remember answers in one sentence");
  one("/wrong used a table");
  const std::string memory = ossel::test::read_file(s.vault() / "dudozez.md");
  EXPECT_NE(memory.find("answers in one sentence"), std::string::npos) << memory;
  EXPECT_NE(memory.find("used a table"), std::string::npos) << memory;

  // With a path but no text, the command writes nothing, and its second line carries the usage
  // text.
  lines = one("/save only-a-path");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["chunk"], "usage: `/save <path> <text>`");

  // No model request has been made up to this point.
  EXPECT_TRUE(model.requests("/chat/completions").empty());

  // /new asks the model to write the command.
  lines = one("/new a standup checklist");
  // /new is the one built-in that asks the model, and it sends exactly one request.
  ASSERT_EQ(model.requests("/chat/completions").size(), 1u);
  const auto sent = model.requests("/chat/completions")[0].json()["messages"];
  // The last message sent names the write_command tool and repeats the user's description.
  const std::string last = sent.back()["content"];
  EXPECT_NE(last.find("write_command"), std::string::npos) << last;
  EXPECT_NE(last.find("a standup checklist"), std::string::npos) << last;
}

}  // namespace
