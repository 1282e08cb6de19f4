// The context parts in front of the conversation, on a temporary vault with a fixed moment.
#include <gtest/gtest.h>

#include <filesystem>

#include "server/assistant/chat.h"
#include "server/assistant/chat_privacy.h"
#include "server/day/reminders.h"
#include "server/frame/app_paths.h"
#include "server/frame/state.h"
#include "server/frame/text.h"
#include "server/vault/logs.h"
#include "tests/support/temp_dir.h"

using namespace ossel;
using namespace ossel::assistant::chat;
namespace fs = std::filesystem;
namespace chr = std::chrono;

namespace {

// Points app and vault at a temporary folder and creates Dailies, so the daily-note folder exists
// for every test.
class ChatPrefix : public ::testing::Test {
 protected:
  void SetUp() override {
    frame::set_app_root(tmp.path() / "app");
    frame::set_vault_root(tmp.path() / "vault");
    fs::create_directories(tmp.path() / "vault" / "Dailies");
  }
  // Writes a file at a path relative to the vault root.
  void put(const std::string &rel, const std::string &text) { test::write_file(tmp.path() / "vault" / rel, text); }
  test::temp_dir tmp;
};

TEST_F(ChatPrefix, DateLineUsesLeadingZerosAndTodaysDailyPath) {
  // 16:49 on Sunday, 24 May 2026 is written as "04:49 PM 05/24/2026", with zero-padded hour, month
  // and day. The line also names that day's daily note path.
  const auto at = day::at_time(day::local_date(chr::year(2026) / 5 / 24), 16, 49);
  EXPECT_EQ(date_line(at),
            "Current date/time: Sunday, 04:49 PM 05/24/2026 (so \"today\" / \"the daily\" = 'Dailies/2026-05-24.md').");
  // At 00:07 the hour is shown as 12 AM, not 00.
  const auto midnight = day::at_time(day::local_date(chr::year(2026) / 1 / 5), 0, 7);
  EXPECT_NE(date_line(midnight).find("Monday, 12:07 AM 01/05/2026"), std::string::npos);
}

TEST_F(ChatPrefix, ActivityIsCutToItsLast2000CharactersAtALineBoundary) {
  // Text shorter than the limit comes back unchanged.
  EXPECT_EQ(cut_activity("a\nb"), "a\nb");
  // 30 lines of exactly 100 code points each (99 + line feed), mostly two-byte letters.
  std::string lines;
  // Lines L100 to L129: "L1xx" is 4 code points, then 95 é and a line feed, giving 100 code points
  // (about 195 bytes) per line and 3000 in all.
  for (int i = 0; i < 30; ++i) {
    std::string line = "L" + std::to_string(100 + i);
    for (int k = 0; k < 95; ++k) line += "\u00e9";
    lines += line + "\n";
  }
  // The last 2000 characters begin with line 10: the cut falls right at a line start, and the
  // first (whole) line is still dropped up to its line feed.
  const std::string cut = cut_activity(lines);
  // 3000 − 2000 = 1000, so the cut lands at the start of L110. That line is still dropped, so the
  // result begins at L111.
  EXPECT_EQ(cut.rfind("L111", 0), 0u);
  // One more character at the end: the cut falls inside line 10, which goes.
  const std::string cut3 = cut_activity(lines + "y");
  EXPECT_EQ(cut3.rfind("L111", 0), 0u);
  EXPECT_EQ(cut3.substr(cut3.size() - 2), "\ny");
  // Valid UTF-8 shows the cut was counted in code points and never split a two-byte é.
  EXPECT_TRUE(frame::utf8_valid(cut3));
}

TEST_F(ChatPrefix, ActivityLinesAboutPrivateNotesAreDropped) {
  // The "privacy : locked" first line is what makes Secret.md private in these tests.
  put("Secret.md", "privacy : locked\nbody\n");
  put("Open.md", "x");
  struct Case {
    const char *name;
    const char *line;
    bool dropped;
  } cases[] = {
      {"edited private", "2026-05-24 4:49 PM \u00b7 note edited \u00b7 Secret.md", true},
      {"case of suffix", "2026-05-24 4:49 PM \u00b7 note edited \u00b7  secret.MD ", false},  // no such note
      {"moved into private", "2026-05-24 4:49 PM \u00b7 note moved \u00b7 Old.md \u2192 Secret.md", true},
      {"moved out of private", "2026-05-24 4:49 PM \u00b7 note renamed \u00b7 Secret.md \u2192 Open.md", true},
      {"completed in private", "2026-05-24 4:49 PM \u00b7 task completed \u00b7 hide it  (in Secret.md)", true},
      {"open note", "2026-05-24 4:49 PM \u00b7 note edited \u00b7 Open.md", false},
      {"two pieces only", "note edited \u00b7 Secret.md", false},
      {"reminder", "2026-05-24 4:49 PM \u00b7 reminder set \u00b7 call mom \u00b7 2026-05-24 18:00", false},
  };
  // names_private_note looks for a private note name in a line's third part. It covers both ends
  // of a move and the "(in …)" of a task. Lines with only two parts are never dropped.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(assistant::names_private_note(c.line), c.dropped);
  }
  // Lines naming a private note are removed, and the remaining lines keep their order.
  EXPECT_EQ(assistant::without_private_activity("a \u00b7 b \u00b7 Secret.md\nkeep\nx \u00b7 y \u00b7 Open.md"),
            "keep\nx \u00b7 y \u00b7 Open.md");
}

TEST_F(ChatPrefix, ActiveNoteIsCutAndAPrivateOneIsOnlyNamed) {
  std::string big;
  // 7000 two-byte characters, so the cut to 6000 is counted in code points, not bytes.
  for (int i = 0; i < 7000; ++i) big += "\u00e9";
  put("Big.md", big);
  put("Secret.md", "privacy : locked\nthe words\n");
  std::string first6000;
  for (int i = 0; i < 6000; ++i) first6000 += "\u00e9";
  // A long note gives its first 6000 code points, then a line feed and "…(truncated)".
  EXPECT_EQ(active_note_section("Big.md"), "OSSEL ACTIVE NOTE VIEW: Big.md\n\n" + first6000 + "\n\u2026(truncated)");
  // A private note appears by name only, without its text.
  EXPECT_EQ(active_note_section("Secret.md"), "OSSEL ACTIVE NOTE VIEW: Secret.md");
  // A missing note and no active note both give an empty section.
  EXPECT_EQ(active_note_section("Missing.md"), "");
  EXPECT_EQ(active_note_section(std::nullopt), "");
  // A path leaving the vault leaves the part out of the prefix, and the prefix is still built.
  const std::string dyn = build_dynamic_prefix(std::string("../../etc/passwd"), day::now_local());
  EXPECT_EQ(dyn.find("ACTIVE NOTE"), std::string::npos);
  EXPECT_NE(dyn.find("TOOL CALL DISCIPLINE"), std::string::npos);
}

TEST_F(ChatPrefix, AgendaListsTodayThenTheNextSevenDays) {
  // 08:00 on Monday, 4 March 2030.
  const auto now = day::at_time(day::local_date(chr::year(2030) / 3 / 4), 8, 0);  // a Monday
  // With no reminders or tasks, the agenda shows a placeholder line rather than nothing.
  EXPECT_EQ(agenda_section(now),
            "TODAY'S AGENDA (live state \u2014 read these to answer 'what's scheduled' / 'what's on the agenda' / "
            "'what's happening today'; DO NOT say 'nothing scheduled' if anything is listed here):\n"
            "  (no scheduled reminders or open tasks for today)");
  // Today's reminder is listed before the open task, and the checked task is left out. Under
  // UPCOMING, the reminder two days out is listed, while the one eight days out falls past the
  // seven-day window.
  put("Dailies/2030-03-04.md", "- [ ] water plants\n- [x] done already\n");
  day::reminders::add(day::at_time(day::local_date(chr::year(2030) / 3 / 4), 18, 30), "call mom");
  day::reminders::add(day::at_time(day::local_date(chr::year(2030) / 3 / 6), 9, 5), "dentist");
  day::reminders::add(day::at_time(day::local_date(chr::year(2030) / 3 / 12), 9, 0), "too far");
  EXPECT_EQ(agenda_section(now),
            "TODAY'S AGENDA (live state \u2014 read these to answer 'what's scheduled' / 'what's on the agenda' / "
            "'what's happening today'; DO NOT say 'nothing scheduled' if anything is listed here):\n"
            "  - \u23f0 6:30 PM  call mom\n"
            "  - \u2610 water plants\n"
            "\n"
            "UPCOMING (next 7 days):\n"
            "  - Wed Mar 6  9:05 AM  dentist");
}

TEST_F(ChatPrefix, StaticPrefixIsStableAndHoldsMemoryAndFolders) {
  // .hidden should not appear in the folder list, and the nested Projects/Deep should.
  fs::create_directories(tmp.path() / "vault" / "Projects" / "Deep");
  fs::create_directories(tmp.path() / "vault" / ".hidden");
  const std::string a = build_static_prefix();
  // Two builds with nothing changed are identical, so the text can be reused as a stable prefix.
  EXPECT_EQ(a, build_static_prefix());
  EXPECT_EQ(a.rfind(SYSTEM_PROMPT, 0), 0u);
  // Folders are listed in sorted order with vault-relative paths. Dailies comes from SetUp.
  EXPECT_EQ(a.substr(a.find("\n\nNotes folders")),
            "\n\nNotes folders (place new notes in the most appropriate one; create the path accordingly):\n"
            "- Dailies\n- Projects\n- Projects/Deep");
  // No memory note means no instructions section.
  EXPECT_EQ(a.find("PERSISTENT INSTRUCTIONS (from"), std::string::npos);
  // A memory note holding only whitespace also gives no section.
  put("dudozez.md", "  \n");
  EXPECT_EQ(build_static_prefix().find("PERSISTENT INSTRUCTIONS (from"), std::string::npos);
  // Blank lines and surrounding spaces are trimmed before the memory text goes into the section.
  put("dudozez.md", "\n  always be brief \n\n");
  EXPECT_NE(build_static_prefix().find(
                "\n\nPERSISTENT INSTRUCTIONS (from the user's dudozez.md memory \u2014 always follow these):\nalways be "
                "brief\n\nNotes folders"),
            std::string::npos);
}

TEST_F(ChatPrefix, ModelLineFollowsTheProvider) {
  // No Ollama address is set here, so the line shows the default local address.
  frame::set_key("provider", "local");
  frame::set_key("local_model", "llama3:8b");
  EXPECT_EQ(model_line(), "llama3:8b (local via Ollama at http://127.0.0.1:11434)");
  frame::set_key("provider", "api");
  frame::set_key("api_model", "x/y");
  // The trailing slash of api_base is dropped in the line shown.
  frame::set_key("api_base", "http://127.0.0.1:9/v1/");
  EXPECT_EQ(model_line(), "x/y (via OpenRouter at http://127.0.0.1:9/v1)");
  EXPECT_NE(self_description().find("\n- Current model: x/y (via OpenRouter at http://127.0.0.1:9/v1).\n"),
            std::string::npos);
}

TEST_F(ChatPrefix, ImagesBecomeBlocksOnlyOnUserMessages) {
  // User messages with images become a list of blocks: text first, then one block per image. The
  // assistant message stays a plain string.
  std::vector<ChatMessage> msgs = {{"user", "look", {"data:a", "data:b"}}, {"assistant", "ok", {}}, {"user", "", {"data:c"}}};
  const auto out = conversation_messages(msgs);
  EXPECT_EQ(out[0]["content"].size(), 3u);
  EXPECT_EQ(out[0]["content"][0], nlohmann::ordered_json({{"type", "text"}, {"text", "look"}}));
  EXPECT_EQ(out[0]["content"][2]["image_url"]["url"], "data:b");
  EXPECT_EQ(out[1]["content"], "ok");
  // A user message with empty text and one image gives a single image block and no text block.
  EXPECT_EQ(out[2]["content"].size(), 1u);
}

TEST(ChatHistory, TheModelGetsTheNewestTurnsWithinTheBudget) {
  // Message sizes in characters (oldest first) and how many of the newest are sent.
  struct Case {
    const char *name;
    std::vector<std::size_t> sizes;
    std::size_t kept;
    // The character used to pad each message. A two-byte fill checks that the limit counts code
    // points.
    const char *fill = "a";
  } cases[] = {
      {"a short day goes whole", std::vector<std::size_t>(5, 10), 5},
      {"the count cap keeps the newest", std::vector<std::size_t>(HISTORY_MAX_MESSAGES + 25, 10), HISTORY_MAX_MESSAGES},
      {"the character cap keeps what fits", std::vector<std::size_t>(10, HISTORY_MAX_CHARS / 4), 4},
      {"characters, not bytes", std::vector<std::size_t>(10, HISTORY_MAX_CHARS / 4), 4, "\u00e9"},
      {"an older turn past a long one is not sent", {1, HISTORY_MAX_CHARS, 1}, 1},
      {"the message answered is sent even when too long", {10, HISTORY_MAX_CHARS * 2}, 1},
      {"nothing", {}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ChatMessage> msgs;
    // Each message is "i:" padded to its size in code points. Roles alternate, starting with user.
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      std::string text = std::to_string(i) + ":";
      for (std::size_t n = frame::utf8_length(text); n < c.sizes[i]; ++n) text += c.fill;
      msgs.push_back({i % 2 ? "assistant" : "user", text, {}});
    }
    // Messages are counted back from the newest. Ten messages of a quarter budget keep 4, since a
    // fifth would pass the budget. In {1, MAX, 1} the long middle message stops the walk, so the
    // short oldest one is not sent. The newest message is always kept even when it alone is over
    // the budget.
    const auto sent = recent_history(msgs);
    ASSERT_EQ(sent.size(), c.kept);
    for (std::size_t i = 0; i < sent.size(); ++i) {
      // The kept messages are the last c.kept ones, in their original order.
      EXPECT_EQ(sent[i].role, msgs[msgs.size() - c.kept + i].role);
      EXPECT_EQ(sent[i].content, msgs[msgs.size() - c.kept + i].content);
    }
  }
}

}  // namespace
