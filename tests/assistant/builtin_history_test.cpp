// Slash commands change notes as the assistant: the text they replace is kept with that source,
// and when it cannot be kept the command changes nothing and says why.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "server/assistant/builtin_commands.h"
#include "server/frame/app_paths.h"
#include "server/vault/daily.h"
#include "server/vault/history.h"
#include "server/vault/notes.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace ossel;

namespace {

// Gives each test its own temporary vault and app folder with version history turned on and empty.
class BuiltinHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    frame::set_app_root(tmp / "app");
    frame::set_vault_root(tmp / "vault");
    fs::create_directories(tmp / "vault");
    vault::history_limits lim;
    lim.prune_every = 0;
    // History is written to a folder beside the vault. The failure test breaks that folder on
    // purpose.
    vault::enable_history({.folder = tmp / "history", .limits = lim, .clock = {}, .coalesce = true});
  }
  // Disabling history after each test keeps a later test from inheriting it or writing into a
  // removed folder.
  void TearDown() override { vault::disable_history(); }
  test::temp_dir tmp;
  // A fixed moment (08:00, 4 March 2031) fixes which daily note /task changes.
  const day::local_dt now = std::chrono::local_days{std::chrono::year{2031} / 3 / 4} + std::chrono::hours{8};
};

TEST_F(BuiltinHistory, SlashCommandsKeepWhatTheyReplaceAsTheAssistant) {
  // Derived from the same moment the command receives, so the task case looks at the right daily
  // note.
  const std::string daily = vault::daily_path(day::to_vault_time(now));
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
    // With no versions before the command, the single version afterward must be the one the
    // command made.
    ASSERT_TRUE(vault::list_versions(c.note).empty());
    const auto ev = assistant::run_builtin_command(c.command, now);
    ASSERT_TRUE(ev);
    // On failure, the tool result text is shown.
    EXPECT_EQ(ev->result.find("error"), std::string::npos) << ev->result;
    const auto versions = vault::list_versions(c.note);
    // One version, sourced as the assistant, holding the replaced text "before\n".
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].source, vault::write_source::ASSISTANT);
    EXPECT_EQ(vault::read_version(c.note, versions[0].id), "before\n");
  }
}

TEST_F(BuiltinHistory, ASlashCommandWhoseVersionCannotBeKeptChangesNothing) {
  test::write_file(tmp / "vault" / "Inbox.md", "before\n");
  // A file named chunks where history needs a folder makes keeping the version fail with "Not a
  // directory".
  test::write_file(tmp / "history" / "chunks", "not a folder");
  const auto ev = assistant::run_builtin_command("/save Inbox more text", now);
  ASSERT_TRUE(ev);
  // The reply explains the refusal, including the system error text.
  EXPECT_EQ(ev->reply,
            "couldn't save to `Inbox.md`: not written: the note's current text could not be kept in its history "
            "(Not a directory), and the assistant's changes must stay undoable");
  // The note is untouched, because the change could not have been undone.
  EXPECT_EQ(test::read_file(tmp / "vault" / "Inbox.md"), "before\n");
}

}  // namespace
