// The deterministic verbs through POST /chat with no model reachable: each verb answers with its
// lines, changes the vault, records its activity, logs both turns, and carries its state into the
// next message. A message no verb takes goes to the (absent) model and gets one error line.
#include <gtest/gtest.h>

#include <ctime>

#include "tests/assistant/chat_support.h"
#include "tests/support/activity_log.h"

using namespace ossel::test;

namespace {

// Returns today's local date in year-month-day form, as used in daily note names and in the
// activity log lookup. The 16-byte buffer holds the 10 characters plus the terminator.
std::string today_iso() {
  const auto t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Each test gets a fresh sidecar with no model configured. The Dailies folder is created before
// any message is sent.
class ChatVerbs : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(s.vault() / "Dailies"); }
  // Today's daily, relative to the vault root, matching the "path" the verbs report in their tool
  // lines.
  std::string daily() const { return "Dailies/" + today_iso() + ".md"; }
  // Reads today's entries from the activity log under System/Activity through the support helper.
  std::string activity() const {
    return ossel::test::activity_log(s.vault() / "System" / "Activity", today_iso());
  }
  json turns() const { return json_of(s.client().Get("/chatlog"))["turns"]; }
  sidecar s;
};

// A reminder phrase is handled with no model: first a tool line, then a text line that repeats the
// result after an alarm-clock sign.
TEST_F(ChatVerbs, ReminderVerbAnswersWithoutAModel) {
  const auto lines = post_chat(s, chat_body({user("remind me to call mom at 11:59pm")}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["type"], "tool");
  EXPECT_EQ(lines[0]["name"], "set_reminder");
  EXPECT_EQ(lines[0]["args"]["text"], "call mom");
  const std::string result = lines[0]["result"];
  // rfind(prefix, 0) == 0 is a starts-with test. The result goes on after the prefix (with the
  // time), and that part is not checked.
  EXPECT_EQ(result.rfind("reminder set \u2014 call mom \u00b7 ", 0), 0u) << result;
  EXPECT_EQ(lines[1], json({{"type", "text"}, {"chunk", "\u23f0 " + result}}));
  // Reminders are stored in reminders.json in the data directory, not in the vault.
  const auto reminders = json::parse(read_file(s.data_dir() / "reminders.json"));
  EXPECT_NE(reminders.dump().find("call mom"), std::string::npos);
  EXPECT_NE(activity().find("reminder set \u00b7 call mom"), std::string::npos);
  // Both turns are logged, and the assistant turn carries exactly the text of the reply line.
  EXPECT_EQ(turns(), json::array({{{"role", "user"}, {"content", "remind me to call mom at 11:59pm"}},
                                  {{"role", "assistant"}, {"content", "\u23f0 " + result}}}));
}

TEST_F(ChatVerbs, CheckOffMemoryAndNoteCreation) {
  write_file(s.vault() / daily(), "- [ ] buy milk\n- [ ] walk\n");
  struct Case {
    const char *name;
    std::string message;
    std::string tool;
    std::string result_prefix;
    std::string reply;
  } cases[] = {
      {"check off", "done with buy milk", "complete_task", "checked off 1 task in " + daily(),
       "\u2713 checked off 1 task in " + daily()},
      {"memory", "remember that standups are on Mondays.", "remember", "saved to dudozez.md: ", "noted."},
      {"create note", "make a note called Trip to Rome with packing list", "create_note", "created Trip to Rome.md",
       ""},
  };
  // The cases run in order against one server, so their file and log effects are checked together
  // after the loop.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = post_chat(s, chat_body({user(c.message)}));
    // A case with an empty reply expects only its tool line.
    ASSERT_EQ(lines.size(), c.reply.empty() ? 1u : 2u);
    EXPECT_EQ(lines[0]["name"], c.tool);
    EXPECT_EQ(lines[0]["result"].get<std::string>().rfind(c.result_prefix, 0), 0u) << lines[0]["result"];
    if (!c.reply.empty()) {
      EXPECT_EQ(lines[1]["chunk"], c.reply);
    }
  }
  // Only the named task is ticked; the other line of the daily stays open.
  EXPECT_EQ(read_file(s.vault() / daily()), "- [x] buy milk\n- [ ] walk\n");
  EXPECT_NE(read_file(s.vault() / "dudozez.md").find("- standups are on Mondays"), std::string::npos);
  EXPECT_NE(read_file(s.vault() / "Trip to Rome.md").find("packing list"), std::string::npos);
  const std::string log = activity();
  EXPECT_NE(log.find("task completed \u00b7 buy milk"), std::string::npos) << log;
  EXPECT_NE(log.find("note created \u00b7 Trip to Rome.md"), std::string::npos) << log;
  // A verb without reply text logs only the user's turn.
  const auto t = turns();
  // Five turns in all: two each for check-off and memory, and only the user's turn for note
  // creation.
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[4], json({{"role", "user"}, {"content", "make a note called Trip to Rome with packing list"}}));
}

TEST_F(ChatVerbs, StateCarriesFromOneMessageToTheNext) {
  // A fresh note takes the next bare capture.
  post_chat(s, chat_body({user("make a note called Packing")}));
  // A bare "add ..." right after creating a note goes into that new note.
  auto lines = post_chat(s, chat_body({user("add socks")}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["name"], "append_to_note");
  EXPECT_EQ(lines[0]["result"], "added to Packing.md");
  EXPECT_NE(read_file(s.vault() / "Packing.md").find("\nsocks\n"), std::string::npos);

  // A capture into the daily makes "too" continue there.
  lines = post_chat(s, chat_body({user("add milk to the daily")}));
  // The daily did not exist yet, so this first capture creates it.
  EXPECT_EQ(lines[0]["result"], "created " + daily());
  lines = post_chat(s, chat_body({user("add bread too")}));
  ASSERT_EQ(lines.size(), 1u);
  // "too" reuses the daily's path, and the word itself is dropped from the appended content.
  EXPECT_EQ(lines[0]["args"], json({{"path", daily()}, {"content", "bread"}}));
  EXPECT_EQ(lines[0]["result"], "added to " + daily());
  const std::string d = read_file(s.vault() / daily());
  // The two captures are appended in order, milk before bread.
  EXPECT_LT(d.find("\nmilk\n"), d.find("\nbread\n"));
  EXPECT_NE(activity().find("note appended \u00b7 " + daily()), std::string::npos);

  // Show the daily, retry it, and lose the retry after a message the verbs leave to the model.
  lines = post_chat(s, chat_body({user("show me the daily")}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], json({{"type", "tool"}, {"name", "open_inline_note"}, {"args", {{"path", daily()}}},
                            {"result", "opened " + daily()}}));
  // "try again" repeats the last verb, here opening the daily again.
  lines = post_chat(s, chat_body({user("try again")}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["name"], "open_inline_note");
  // No model is reachable, so a message no verb takes gets one error line. It also clears the
  // retry, so the following "try again" goes to the model and fails the same way.
  lines = post_chat(s, chat_body({user("what is the meaning of life")}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["type"], "error");
  lines = post_chat(s, chat_body({user("try again")}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["type"], "error");
}

TEST_F(ChatVerbs, ALinkWithACommandNameIsCapturedNotExpanded) {
  // A command file named research exists. Because the argument is a link, the message is captured
  // into today's daily instead of expanding the command.
  write_file(s.data_dir() / "commands" / "research.md", "Research {{args}}\n");
  const auto lines = post_chat(s, chat_body({user("/research https://example.com/paper")}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["name"], "append_to_note");
  EXPECT_NE(read_file(s.vault() / daily()).find("https://example.com/paper"), std::string::npos);
}

}  // namespace
