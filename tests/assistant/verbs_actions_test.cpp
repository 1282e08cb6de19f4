// The verbs end to end in-process: one conversation's verb_session on a temporary vault and data folder, message
// after message, checking each verb's lines, its file effects, its activity line and the state
// it leaves for the next message.
#include <gtest/gtest.h>

#include <string>

#include "server/assistant/verbs.h"
#include "server/frame/app_paths.h"
#include "server/vault/daily.h"
#include "server/vault/logs.h"
#include "tests/support/temp_dir.h"

namespace asst = ossel::assistant;
namespace frame = ossel::frame;
namespace vault = ossel::vault;
namespace chr = std::chrono;
using ossel::test::read_file;
using ossel::test::temp_dir;
using ossel::test::write_file;

namespace {

// Each test gets its own temporary app root and vault root and one verb_session, so the state a
// verb leaves behind (last note and its freshness, last URL, last shown daily) carries only
// between the sends of that one test.
class Verbs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root.path() / "Dailies");
    frame::set_app_root(app.path());
    frame::set_vault_root(root.path());
    // The path of today's daily is taken once here, while each send reads the clock anew; the args
    // and results compared against it assume both fall on the same local date.
    daily = vault::daily_path(vault::local_now());
  }
  // An empty optional means no verb took the message, and it goes on to the model as usual.
  std::optional<asst::verb_event> send(const std::string &text) { return verbs.offer(text, ossel::day::now_local()); }
  // Today's activity log as text, searched for the one-line summary each handled verb records.
  std::string activity() { return vault::load_activity_for_date(vault::local_now()); }
  std::string note(const std::string &path) { return read_file(root.path() / path); }

  temp_dir app, root;
  std::string daily;
  asst::verb_session verbs;  // this test's conversation
};

}  // namespace

TEST_F(Verbs, ReminderStoresArmsAndAnswers) {
  // "in 30 min" is planned from the real present, so only the shape of `when` can be checked, not
  // its value.
  auto ev = send("remind me to call mom in 30 min");
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->name, "set_reminder");
  EXPECT_EQ(ev->args["text"], "call mom");
  // Sixteen characters is a minute-precision local stamp of the form 2026-05-24T18:00, the same
  // form the planner table expects.
  EXPECT_EQ(ev->args["when"].get<std::string>().size(), 16u);
  EXPECT_TRUE(ev->result.starts_with("reminder set \u2014 call mom \u00b7 in ")) << ev->result;
  // The reply is the result behind a fixed prefix, and lines() carries both: a tool line with the
  // result, then a text line with the reply.
  EXPECT_EQ(ev->reply, "\u23f0 " + ev->result);
  const auto lines = ev->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["type"], "tool");
  EXPECT_EQ(lines[0]["result"], ev->result);
  EXPECT_EQ(lines[1], (frame::ordered_json{{"type", "text"}, {"chunk", ev->reply}}));
  // The reminder is stored under the app root's data folder, not in the vault.
  EXPECT_NE(read_file(app.path() / "data" / "reminders.json").find("call mom"), std::string::npos);
  EXPECT_NE(activity().find("reminder set \u00b7 call mom"), std::string::npos);

  // A time the planner cannot read falls through every verb to the model.
  EXPECT_FALSE(send("remind me to stretch at 6:75"));
}

TEST_F(Verbs, CheckOffMemoryAndNoteCreation) {
  write_file(root.path() / daily, "- [ ] laundry\n- [ ] dishes\n");
  auto ev = send("done with laundry, thanks!");
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->name, "complete_task");
  // all is false because the message names one task; only the "them all" forms of the planner set
  // it.
  EXPECT_EQ(ev->args, (frame::ordered_json{{"match", "laundry"}, {"all", false}}));
  EXPECT_EQ(ev->reply, "\u2713 " + ev->result);
  // Only the laundry line flips to [x]; the other open task is left as it was.
  EXPECT_EQ(note(daily), "- [x] laundry\n- [ ] dishes\n");

  ev = send("remember that standups are on Mondays.");
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->name, "remember");
  // The result names the memory note as dudozez.md, while the reply is a fixed short
  // acknowledgement instead of the result.
  EXPECT_EQ(ev->result, "saved to dudozez.md: standups are on Mondays");
  EXPECT_EQ(ev->reply, "noted.");
  EXPECT_NE(vault::read_memory().find("- standups are on Mondays"), std::string::npos);
  EXPECT_NE(activity().find("memory rule added \u00b7 standups are on Mondays"), std::string::npos);

  ev = send("make a note called Trip to Rome with packing list");
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->name, "create_note");
  EXPECT_EQ(ev->result, "created Trip to Rome.md");
  // Creation yields a single line, where the reminder gave a tool line and a text line.
  EXPECT_EQ(ev->lines().size(), 1u);
  const std::string text = note("Trip to Rome.md");
  // The created note opens with a heading of its title and a bold [[OSSEL]] line, and the body
  // follows that bold line.
  EXPECT_TRUE(text.starts_with("# Trip to Rome\n\n**[[OSSEL]] \u00b7 ")) << text;
  EXPECT_TRUE(text.ends_with("**\npacking list\n")) << text;
  EXPECT_NE(activity().find("note created \u00b7 Trip to Rome.md"), std::string::npos);

  // Asking for the same name again is still handled: it reports the note that exists and leaves
  // its text unchanged.
  ev = send("make a note called Trip to Rome");
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->result, "note already exists: Trip to Rome.md");
  EXPECT_EQ(ev->reply, "`Trip to Rome.md` already exists.");
  EXPECT_EQ(note("Trip to Rome.md"), text);
}

TEST_F(Verbs, CaptureStateCarriesBetweenMessages) {
  auto ev = send("make a note called Packing");
  ASSERT_TRUE(ev);
  // "add socks" names no target; it lands in Packing.md only because the previous message created
  // that note and left it fresh.
  ev = send("add socks");
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->name, "append_to_note");
  EXPECT_EQ(ev->args, (frame::ordered_json{{"path", "Packing.md"}, {"content", "socks"}}));
  EXPECT_EQ(ev->result, "added to Packing.md");
  EXPECT_TRUE(note("Packing.md").ends_with("**\nsocks\n"));
  EXPECT_NE(activity().find("note appended \u00b7 Packing.md"), std::string::npos);

  // One message the verbs leave to the model and the note is no longer fresh.
  EXPECT_FALSE(send("what should I pack for rain?"));
  // The same words now fall through, since the unhandled message in between ended the note's
  // freshness.
  EXPECT_FALSE(send("add socks"));

  ev = send("add milk to the daily");
  ASSERT_TRUE(ev);
  // The daily did not exist yet, so the first capture creates it and says so instead of "added
  // to".
  EXPECT_EQ(ev->result, "created " + daily);
  // "too" continues the last capture into the daily without naming a target again.
  ev = send("add bread too");
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->args["path"], daily);
  EXPECT_EQ(ev->args["content"], "bread");
  EXPECT_EQ(ev->result, "added to " + daily);
  const std::string d = note(daily);
  // Captures are appended in order, so milk comes before bread.
  EXPECT_LT(d.find("\nmilk\n"), d.find("\nbread\n"));
}

TEST_F(Verbs, LinkRememberedForALaterCapture) {
  // With no link remembered yet, "the link" refers to nothing and the message falls through.
  EXPECT_FALSE(send("add the link to the daily"));
  // A message the verbs leave to the model still has its URL remembered, with the trailing ")."
  // trimmed off.
  EXPECT_FALSE(send("what do you make of https://example.com/article)."));
  EXPECT_EQ(verbs.state().last_url, "https://example.com/article");
  auto ev = send("add the link to the daily");
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->args["content"], "https://example.com/article");
}

TEST_F(Verbs, ShowDailyAndItsRetry) {
  auto ev = send("show me the daily");
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->name, "open_inline_note");
  EXPECT_EQ(ev->args, (frame::ordered_json{{"path", daily}}));
  EXPECT_EQ(ev->result, "opened " + daily);
  // Opening the daily inline gives an empty reply.
  EXPECT_TRUE(ev->reply.empty());
  // A retry word opens the daily again while the last handled message was a show, and a retry
  // counts as a show for the next one.
  EXPECT_TRUE(send("again"));
  EXPECT_TRUE(send("ok, try again"));
  // An unrelated message ends the retry window, so the "again" after it goes to the model.
  EXPECT_FALSE(send("thanks, that's all"));
  EXPECT_FALSE(send("again"));
}

TEST_F(Verbs, FailedActionStillHandlesAndKeepsState) {
  ASSERT_TRUE(send("make a note called Packing"));
  // The target points outside the vault; the verb still handles the message, reporting an error
  // and writing nothing there.
  auto ev = send("add x to ../outside.md");
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->name, "append_to_note");
  EXPECT_TRUE(ev->result.starts_with("error: ")) << ev->result;
  EXPECT_TRUE(ev->reply.starts_with("couldn't add to `../outside.md`: ")) << ev->reply;
  EXPECT_FALSE(std::filesystem::exists(root.path().parent_path() / "outside.md"));
  // A failed append leaves last_note and its freshness as the creation set them.
  const auto state = verbs.state();
  EXPECT_EQ(state.last_note, "Packing.md");
  EXPECT_TRUE(state.last_note_fresh);
}

TEST_F(Verbs, EachConversationKeepsItsOwnState) {
  struct Case {
    const char *name;
    const char *first, *follow_up;  // the follow-up only works with what the first left behind
  } cases[] = {
      {"remembered link", "what do you make of https://example.com/a", "add the link to the daily"},
      {"retry of show daily", "show me the daily", "again"},
      {"fresh note", "make a note called Packing", "add socks"},
  };
  // Two new sessions per case: only the one that saw the first message can act on the follow-up,
  // which shows the state each follow-up needs is held per session.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    asst::verb_session mine, other;
    mine.offer(c.first, ossel::day::now_local());
    EXPECT_FALSE(other.offer(c.follow_up, ossel::day::now_local()));
    EXPECT_TRUE(mine.offer(c.follow_up, ossel::day::now_local()));
  }
}
