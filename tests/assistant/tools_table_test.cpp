// The tool table's own rules: each name once, the attributed argument one the model writes, and a
// writing tool's changes kept in history as the assistant's (a row marked as reading only would
// leave them as the editor's, beyond the assistant's undo).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "server/assistant/tools_table.h"
#include "server/frame/app_paths.h"
#include "server/vault/daily.h"
#include "server/vault/history.h"
#include "server/vault/notes.h"
#include "tests/support/temp_dir.h"

using namespace ossel;
using namespace ossel::assistant::tools;
using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace {

TEST(ToolTable, EachNameOnceAndEachAttributedArgumentATextTheToolWrites) {
  // The tools that change nothing; every other row must keep its writes as someone's.
  const std::set<std::string> reading = {"read_note",   "read_chatlog", "read_activity",
                                         "list_tags",   "search_notes", "open_inline_note"};
  std::set<std::string> seen;
  for (const auto &row : tool_table()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(seen.insert(row.name).second) << "listed twice";
    EXPECT_EQ(find_tool(row.name), &row);
    EXPECT_EQ(row.descriptor["function"]["name"], row.name);
    EXPECT_NE(row.handler, nullptr);
    EXPECT_EQ(row.writes.source.has_value(), !reading.contains(row.name));
    if (row.writes.attributed) {
      EXPECT_TRUE(row.writes.source.has_value());
      const auto &props = row.descriptor["function"]["parameters"]["properties"];
      EXPECT_TRUE(props.contains(row.writes.attributed)) << row.writes.attributed;
      if (props.contains(row.writes.attributed)) EXPECT_EQ(props[row.writes.attributed]["type"], "string");
    }
  }
  EXPECT_EQ(find_tool("no_such_tool"), nullptr);
}

class ToolHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    frame::set_app_root(tmp / "app");
    frame::set_vault_root(tmp / "vault");
    fs::create_directories(tmp / "vault" / "Dailies");
    vault::history_limits lim;
    lim.prune_every = 0;
    vault::enable_history({.folder = tmp / "history", .limits = lim, .clock = {}, .coalesce = true});
  }
  void TearDown() override { vault::disable_history(); }
  test::temp_dir tmp;
  panel host;
};

TEST_F(ToolHistory, WritingToolsKeepWhatTheyReplaceAsTheAssistant) {
  struct Case {
    const char *tool;
    json args;
    std::string note;
    std::string before;
  } cases[] = {
      {"append_to_note", {{"path", "Inbox.md"}, {"content", "more"}}, "Inbox.md", "before\n"},
      {"edit_note", {{"path", "Edit.md"}, {"old_string", "before"}, {"new_string", "after"}}, "Edit.md", "before\n"},
      {"remember", {{"note", "tea, not coffee"}}, frame::MEMORY_NOTE, "before\n"},
      {"complete_task", {{"match", "milk"}}, vault::daily_path(), "- [ ] milk\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tool);
    // Written by the app itself, so the replaced text is its own and not another program's.
    vault::write_note(c.note, c.before);
    ASSERT_TRUE(vault::list_versions(c.note).empty());
    const std::string result = execute(c.tool, c.args, host);
    EXPECT_EQ(result.find("rror"), std::string::npos) << result;
    const auto versions = vault::list_versions(c.note);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].source, vault::write_source::ASSISTANT);
    EXPECT_EQ(vault::read_version(c.note, versions[0].id), c.before);
  }
}

}  // namespace
