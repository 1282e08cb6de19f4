// The six planners, one table each: a message, the flags, a fixed present time, and the plan or
// "no match". Near misses sit next to the forms they resemble.
#include <gtest/gtest.h>

#include <string>

#include "server/assistant/verbs_plan.h"

namespace asst = ossel::assistant;
namespace chr = std::chrono;
using ossel::day::local_dt;

namespace {

// A fixed present on 2026-05-24 at the given local time, so every expected `when` in the tables is
// an absolute minute; the date matches DAILY below.
local_dt at(int hour, int minute, int second = 0) {
  return local_dt(chr::local_days(chr::year(2026) / 5 / 24)) + chr::hours(hour) + chr::minutes(minute) +
         chr::seconds(second);
}

// The daily path handed to capture_plan; a case expects the daily when its target equals this
// string.
const char *const DAILY = "Dailies/2026-05-24.md";

}  // namespace

// Each row gives a message, the present moment and either the expected minute and reminder text or
// nullptr for no plan. Traced rows: 6pm at 19:00 is past, so it moves to the next day; at 18:00:30
// the same minute is not later, so also the next day; 17:00:45 plus 30 minutes is 17:30:45,
// rounded up to 17:31; 17:59:01 plus one hour rounds up to 19:00. A bare 6 or 7:30 reads as
// evening, a bare 9 as morning.
TEST(ReminderPlan, Table) {
  struct Case {
    const char *name;
    const char *text;
    // The present each row plans from; rows near a boundary set seconds to show rounding and the
    // strictly-later rule.
    local_dt now;
    const char *when;  // nullptr: no reminder
    // What remains after the trigger, lead words and time phrase are removed; with "tomorrow" the
    // planner takes 09:00 and an "at 6pm" stays in this text, as the row "tomorrow rule wins over
    // at" shows.
    const char *reminder;
  } cases[] = {
      {"pm later today", "remind me to call mom at 6pm", at(17, 0), "2026-05-24T18:00", "call mom"},
      {"pm already past", "remind me to call mom at 6pm", at(19, 0), "2026-05-25T18:00", "call mom"},
      {"same minute is not later", "remind me to call mom at 6pm", at(18, 0, 30), "2026-05-25T18:00", "call mom"},
      {"bare 6 is evening", "remind me at 6 to stretch", at(10, 0), "2026-05-24T18:00", "stretch"},
      {"bare 9 is morning", "remind me at 9 to stretch", at(8, 0), "2026-05-24T09:00", "stretch"},
      {"bare 9 passed", "remind me at 9 to stretch", at(10, 0), "2026-05-25T09:00", "stretch"},
      {"in minutes rounds seconds up", "remind me in 30 min to stretch", at(17, 0, 45), "2026-05-24T17:31", "stretch"},
      {"in minutes on the minute", "remind me in 30 min to stretch", at(17, 0, 0), "2026-05-24T17:30", "stretch"},
      {"in hours rounds seconds up", "remind me in 1 hour to stretch", at(17, 59, 1), "2026-05-24T19:00", "stretch"},
      {"in hours", "remind me in 2 hours to stretch", at(17, 10), "2026-05-24T19:10", "stretch"},
      {"in h glued", "ossel, remind me to drink water in 1h", at(23, 30), "2026-05-25T00:30", "drink water"},
      {"in with filler", "remind me to leave in about 15 mins", at(9, 0), "2026-05-24T09:15", "leave"},
      {"tomorrow with clock", "set a reminder for tomorrow at 9am: dentist", at(17, 0), "2026-05-25T09:00", "dentist"},
      {"tomorrow rule wins over at", "remind me to call mom at 6pm tomorrow", at(17, 0), "2026-05-25T09:00",
       "call mom at 6pm"},
      {"tomorrow alone", "remind me tomorrow to water the plants", at(17, 0), "2026-05-25T09:00", "water the plants"},
      {"tomorrow 12am", "remind me tomorrow at 12am to sleep", at(17, 0), "2026-05-25T00:00", "sleep"},
      {"12pm is noon", "remind me at 12pm to eat", at(11, 0), "2026-05-24T12:00", "eat"},
      {"24h clock", "remind me at 19:45 to lock up", at(11, 0), "2026-05-24T19:45", "lock up"},
      {"pm with blank", "remind me to x at 6 pm", at(11, 0), "2026-05-24T18:00", "x"},
      {"hour 13 stays", "remind me to eat at 13", at(11, 0), "2026-05-24T13:00", "eat"},
      {"at with filler", "remind me at around 7:30 to call", at(11, 0), "2026-05-24T19:30", "call"},
      {"lead please + that", "please set reminder that the oven is on in 10 minutes", at(12, 0), "2026-05-24T12:10",
       "the oven is on"},
      {"lead can you + about", "can you remind me about the meeting in 15 mins", at(12, 0), "2026-05-24T12:15",
       "the meeting"},
      {"any case", "Remind Me To Call AT 6PM", at(12, 0), "2026-05-24T18:00", "Call"},
      {"tail over lines", "remind me to\ncall   mom\tat 6pm", at(12, 0), "2026-05-24T18:00", "call mom"},
      {"strip set at both ends", "remind me — buy milk; — at 6", at(12, 0), "2026-05-24T18:00", "buy milk"},
      {"question", "remind me to call mom at 6pm?", at(17, 0), nullptr, nullptr},
      {"hrs is no unit", "remind me in 2 hrs to stretch", at(17, 0), nullptr, nullptr},
      {"within holds no in", "remind me to stretch within 5 minutes", at(17, 0), nullptr, nullptr},
      {"minutes above 59", "remind me to stretch at 6:75", at(17, 0), nullptr, nullptr},
      {"minutes above 59 tomorrow", "remind me tomorrow at 9:60 to x", at(17, 0), nullptr, nullptr},
      {"three-digit clock", "remind me to x at 123", at(17, 0), nullptr, nullptr},
      {"no time", "remind me to call mom", at(17, 0), nullptr, nullptr},
      {"nothing left", "remind me at 6", at(17, 0), nullptr, nullptr},
      {"date beyond the calendar", "remind me in 99999999999 hours to x", at(17, 0), nullptr, nullptr},
      {"not the trigger", "reminder at 6 to x", at(17, 0), nullptr, nullptr},
      {"trigger inside a word", "reminding me at 6 to x", at(17, 0), nullptr, nullptr},
      {"empty", "   ", at(17, 0), nullptr, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = asst::reminder_plan(c.text, c.now);
    if (!c.when) {
      // The streamed message is evaluated only when the expectation fails, that is when a plan
      // exists, so reading plan's fields here never touches an empty optional.
      EXPECT_FALSE(plan) << ossel::day::fmt_minute(plan->when) << " " << plan->text;
      continue;
    }
    ASSERT_TRUE(plan);
    // fmt_second shows seconds too, so appending ":00" requires every plan to fall on a whole
    // minute, the rounded-up ones included.
    EXPECT_EQ(ossel::day::fmt_second(plan->when), std::string(c.when) + ":00");
    EXPECT_EQ(plan->text, c.reminder);
  }
}

// Each row gives a message, whether any plan comes out, the task text to match and the all flag.
// The "them all" forms give an empty match with all set; the single-task forms strip quotes and
// trailing politeness such as "thanks" or "for me". Up to two lead words are accepted ("yes
// please"), three are not; a question mark or a second line rejects the message.
TEST(CompleteTaskPlan, Table) {
  struct Case {
    const char *name;
    const char *text;
    // Whether complete_task_plan returns a plan at all; match and all are read only when this is
    // true.
    bool matches;
    // The task text left after the verb, its whole-word ending ("as", "done", "off") and
    // politeness are removed, as "mark canvas done" and "mark handoff" show.
    const char *match;
    bool all;
  } cases[] = {
      {"them all off", "check them all off", true, "", true},
      {"them all off, with a lead", "ok, mark those all completed.", true, "", true},
      {"all of them", "mark all of them complete", true, "", true},
      {"complete all", "complete all", true, "", true},
      {"all done", "all done!", true, "", true},
      {"everything is done", "everything is done.", true, "", true},
      {"they're done", "they're all done", true, "", true},
      {"theyre, no apostrophe", "theyre off", true, "", true},
      {"those are done", "those are completed", true, "", true},
      {"mark as done", "mark laundry as done", true, "laundry", false},
      {"mark without an ending", "mark laundry", true, "laundry", false},
      {"mark: the ending is a whole word", "mark handoff", true, "handoff", false},
      {"mark: as is a whole word", "mark canvas done", true, "canvas", false},
      {"mark: a lone as is the task", "mark as done", true, "as", false},
      {"cross off", "cross off milk", true, "milk", false},
      {"cross out", "please cross out the milk!", true, "the milk", false},
      {"done with, politeness dropped", "done with laundry, thanks!", true, "laundry", false},
      {"finished, thank you dropped", "finished the taxes thank you", true, "the taxes", false},
      {"check off, for me dropped", "could you, check off groceries for me", true, "groceries", false},
      {"done with, sentence after", "done with the report. now what", true, "the report", false},
      {"I finished", "I finished the report", true, "the report", false},
      {"I just did", "i just did it.", true, "it", false},
      {"check off", "check off laundry", true, "laundry", false},
      {"check X off", "check the laundry off", true, "the laundry", false},
      {"quotes stripped", "mark \"laundry\" done", true, "laundry", false},
      {"two leads", "yes please done with laundry", true, "laundry", false},
      {"three leads", "yes yes yes done with laundry", false, "", false},
      {"question", "done with laundry?", false, "", false},
      {"line after task", "done with laundry\nand the rest", false, "", false},
      {"verb alone", "done", false, "", false},
      {"a lone politeness word is the task", "done with thanks", true, "thanks", false},
      {"check without off", "check my daily", false, "", false},
      {"not a form", "laundry is done", false, "", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = asst::complete_task_plan(c.text);
    // Asserting presence first stops the case before a missing plan is read; on a mismatch the
    // message shows the match that came out.
    ASSERT_EQ(plan.has_value(), c.matches) << (plan ? plan->match : "");
    if (!plan) continue;
    EXPECT_EQ(plan->match, c.match);
    EXPECT_EQ(plan->all, c.all);
  }
}

// Each row gives a message and the rule it stores, or nullptr for no memory verb. Trailing "." and
// "..." are dropped and a rule over several lines keeps its inner newline; a question, a longer
// word such as "remembering", a doubled blank inside a fixed phrase and no white space after the
// trigger each give nothing.
TEST(RememberRule, Table) {
  struct Case {
    const char *name;
    const char *text;
    const char *rule;  // nullptr: no memory verb
  } cases[] = {
      {"remember that", "remember that standups are on Mondays.", "standups are on Mondays"},
      {"remember to", "  remember to water the plants", "water the plants"},
      {"from now on colon", "from now on: reply in French", "reply in French"},
      {"always", "always use metric units", "use metric units"},
      {"note to self comma", "note to self, buy stamps", "buy stamps"},
      {"keep in mind", "Keep in mind the deadline is Friday...", "the deadline is Friday"},
      {"rule over lines", "remember:\nfirst line\nsecond line", "first line\nsecond line"},
      {"question", "remember why we chose this?", nullptr},
      {"longer word", "remembering things is hard", nullptr},
      {"two blanks in a fixed phrase", "from  now on x", nullptr},
      {"empty rule", "remember: ...", nullptr},
      {"no white space after", "always:x", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto rule = asst::remember_rule(c.text);
    if (!c.rule) {
      // The message dereferences rule only when the expectation fails, which is exactly when a
      // rule came out.
      EXPECT_FALSE(rule) << *rule;
      continue;
    }
    ASSERT_TRUE(rule);
    EXPECT_EQ(*rule, c.rule);
  }
}

TEST(CreateNotePlan, Table) {
  // name80 and name81 straddle the name limit: 80 characters pass, 81 give no plan.
  const std::string name80(80, 'n'), name81(81, 'n');
  std::string wide80;
  // Eighty copies of a two-byte UTF-8 character make 160 bytes, and the row still passes, so the
  // limit counts code points rather than bytes.
  for (int i = 0; i < 80; ++i) wide80 += "\u00e9";
  // Each row gives a message and the expected path and body, or an empty path for no creation. The
  // leftmost marker splits name from body: "Ideas for 2026" becomes Ideas.md with body "2026".
  // Unsafe characters become blanks, so "a/b\c|d*e" gives "a b c d e.md"; leading dots and dashes
  // are trimmed, and a dash marker that leaves no name gives nothing.
  struct Case {
    const char *name;
    std::string text;
    std::string path;  // empty: no creation
    std::string body;
  } cases[] = {
      {"named with body", "make a note called Trip to Rome with packing list", "Trip to Rome.md", "packing list"},
      {"leftmost marker", "create a note called Ideas for 2026", "Ideas.md", "2026"},
      {"quoted", "create a note 'Shopping'", "Shopping.md", ""},
      {"curly quotes", "new doc \u201cQ3 plan\u201d and more", "Q3 plan.md", ""},
      {"colon marker", "ok can you create a new note titled Plans: summer trip", "Plans.md", "summer trip"},
      {"dash marker", "i'd like to start a page named Garden - tomatoes and beans", "Garden.md", "tomatoes and beans"},
      {"that says", "please make a file called Todo that says buy milk", "Todo.md", "buy milk"},
      {"named as", "let's create the note named as Reading list", "Reading list.md", ""},
      {"md suffix", "make a note called Budget.md", "Budget.md", ""},
      {"unsafe characters", "make a note called a/b\\c|d*e", "a b c d e.md", ""},
      {"leading dots and dashes", "make a note called ..\u2014Secret-.", "Secret.md", ""},
      {"dash marker leaves no name", "make a note called ..- Secret", "", ""},
      {"80 characters", "create a note called " + name80, name80 + ".md", ""},
      {"80 code points", "create a note called " + wide80, wide80 + ".md", ""},
      {"81 characters", "create a note called " + name81, "", ""},
      {"question", "create a note called Ideas?", "", ""},
      {"nothing left of the name", "create a note called ***", "", ""},
      {"two lines", "make a note called\nX", "", ""},
      {"no noun", "make a called X", "", ""},
      {"verb inside a word", "remake a note called X", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = asst::create_note_plan(c.text);
    if (c.path.empty()) {
      // The message reads plan->path only when the expectation fails, that is when a plan exists.
      EXPECT_FALSE(plan) << plan->path;
      continue;
    }
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->path, c.path);
    // body is compared even when empty, so a name with no marker must not leave stray text as a
    // body.
    EXPECT_EQ(plan->body, c.body);
  }
}

// Each row gives a message, the session state the planner sees (whether the last capture went to
// the daily, the remembered URL, the last note and its freshness) and the expected target and
// content, or nullptr for no capture. A bare link goes to the daily only when few words surround
// it; a continuation word needs the last capture to have been the daily; a fresh note takes a
// capture with no target, and "it" or "the same list" takes the last note whether fresh or not.
TEST(CapturePlan, Table) {
  struct Case {
    const char *name;
    const char *text;
    bool last_capture_daily;
    const char *last_url;
    const char *last_note;
    bool fresh;
    const char *target;  // nullptr: no capture
    const char *content;
  } cases[] = {
      {"to the daily", "add milk to the daily", false, nullptr, nullptr, false, DAILY, "milk"},
      {"fillers and journal", "ok so just add milk to my journal", false, nullptr, nullptr, false, DAILY, "milk"},
      {"today's note", "jot call the bank in today's note", false, nullptr, nullptr, false, DAILY, "call the bank"},
      {"wiki link", "add eggs to [[Groceries]]", false, nullptr, nullptr, false, "Groceries.md", "eggs"},
      {"wiki alias", "add eggs to [[Groceries|shopping]]", false, nullptr, nullptr, false, "Groceries.md", "eggs"},
      {"quoted name", "put call Bob in \"Work Log\"", false, nullptr, nullptr, false, "Work Log.md", "call Bob"},
      {"note path", "append buy a lamp to Projects/home.md", false, nullptr, nullptr, false, "Projects/home.md",
       "buy a lamp"},
      {"folder named like a note", "add x to a.md/b", false, nullptr, nullptr, false, "a.md", "x /b"},
      {"generative word after the verb", "append idea one to Projects/ideas.md", false, nullptr, nullptr, false,
       nullptr, nullptr},
      {"path with blanks", "add eggs to my shopping list.md", false, nullptr, nullptr, false, "shopping list.md",
       "eggs"},
      {"only a link", "https://example.com/a).", false, nullptr, nullptr, false, DAILY, "https://example.com/a"},
      {"link with few words", "this video https://v.example/x is great", false, nullptr, nullptr, false, DAILY,
       "https://v.example/x"},
      {"link with a question", "what is this https://example.com", false, nullptr, nullptr, false, nullptr, nullptr},
      {"link with many words", "I was reading this article https://a.example/b about tide pools yesterday", false,
       nullptr, nullptr, false, nullptr, nullptr},
      {"link to a named note", "save https://a.example to [[Reading]]", false, nullptr, nullptr, false, "Reading.md",
       "https://a.example"},
      {"continuation too", "add bread too", true, nullptr, nullptr, false, DAILY, "bread"},
      {"continuation as well", "add bread as well", true, nullptr, nullptr, false, DAILY, "bread"},
      {"no continuation after another note", "add bread too", false, nullptr, nullptr, false, nullptr, nullptr},
      {"fresh note", "add socks", false, nullptr, "Packing.md", true, "Packing.md", "socks"},
      {"stale note", "add socks", false, nullptr, "Packing.md", false, nullptr, nullptr},
      {"anaphoric", "add cheese to it", false, nullptr, "Groceries.md", false, "Groceries.md", "cheese"},
      {"anaphoric the same list", "add cheese to the same list", false, nullptr, "Groceries.md", false,
       "Groceries.md", "cheese"},
      {"anaphoric without a note", "add cheese to it", false, nullptr, nullptr, false, nullptr, nullptr},
      {"generative start", "add some ideas for dinner to the daily", false, nullptr, nullptr, false, nullptr, nullptr},
      {"generative word", "add a summary to the daily", false, nullptr, nullptr, false, nullptr, nullptr},
      {"link fallback", "add the link to the daily", false, "https://saved.example", nullptr, false, DAILY,
       "https://saved.example"},
      {"no link to fall back on", "add the link to the daily", false, nullptr, nullptr, false, nullptr, nullptr},
      {"question", "add milk to the daily?", false, nullptr, nullptr, false, nullptr, nullptr},
      {"no capture verb", "milk to the daily", false, nullptr, nullptr, false, nullptr, nullptr},
      {"verb inside a word", "added milk to the daily", false, nullptr, nullptr, false, nullptr, nullptr},
      {"empty wiki name", "add eggs to [[ ]]", false, nullptr, nullptr, false, nullptr, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // nullptr in a row stands for no remembered URL or note, passed on as an empty optional.
    std::optional<std::string> url, note;
    if (c.last_url) url = c.last_url;
    if (c.last_note) note = c.last_note;
    // DAILY is passed as today's daily path, so the planner itself resolves "the daily", "my
    // journal" and "today's note" to it.
    auto plan = asst::capture_plan(c.text, c.last_capture_daily, url, DAILY, note, c.fresh);
    if (!c.target) {
      // The message reads plan's fields only when the expectation fails, which is exactly when a
      // plan came out.
      EXPECT_FALSE(plan) << plan->target << " <- " << plan->content;
      continue;
    }
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->target, c.target);
    EXPECT_EQ(plan->content, c.content);
    // The daily flag is true just when the target is DAILY, whichever phrase or fallback led
    // there.
    EXPECT_EQ(plan->daily, std::string(c.target) == DAILY);
  }
}

TEST(CapturePlan, SeveralLinksOnePerLine) {
  // Two links in one message: the trailing "," after the first and "]" after the second are
  // trimmed, and each link becomes its own line of content in the daily.
  auto plan = asst::capture_plan("add https://a.example, and https://b.example/x]", true, std::nullopt, DAILY,
                                 std::nullopt, false);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->target, DAILY);
  EXPECT_EQ(plan->content, "https://a.example\nhttps://b.example/x");
}

TEST(ShowDailyDecision, Table) {
  // shown stands for a show at 09:00 earlier in the conversation and never for none; only the
  // presence of a time matters to these rows.
  const std::optional<local_dt> shown = at(9, 0), never;
  // Each row gives a message, whether a show came before it, and whether the daily opens. Opening
  // needs a viewing word and "daily" or "today's note", and "dailies" does not count; retry words
  // ("again", "once more", "refresh it", even an empty message) open only after a show, while
  // "again please" and a doubled blank in "once more" do not.
  struct Case {
    const char *name;
    const char *text;
    bool after_show;
    bool opens;
  } cases[] = {
      {"show me the daily", "show me the daily", false, true},
      {"what's in today's note", "what's in today's note", false, true},
      {"pull up", "can you pull up my daily note", false, true},
      {"viewing without daily", "show me the weekly", false, false},
      {"daily without viewing", "the daily is long", false, false},
      {"dailies is not daily", "show my dailies", false, false},
      {"retry again", "again", true, true},
      {"retry after unrelated message", "again", false, false},
      {"retry empty", "", true, true},
      {"retry with words", "ok, check again!", true, true},
      {"retry glued", "tryagain", true, true},
      {"retry once more", "once more", true, true},
      {"retry refresh it", "refresh it", true, true},
      {"not a retry", "again please", true, false},
      {"retry needs one blank in once more", "once  more", true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(asst::show_daily_decision(c.text, c.after_show ? shown : never), c.opens);
  }
}

// Each planner is given a message that is otherwise one of its own forms but holds malformed
// UTF-8, and each declines rather than matching.
TEST(Planners, InvalidUtf8IsNoMatch) {
  const std::string bad = "remind me to \xff at 6pm";
  EXPECT_FALSE(asst::reminder_plan(bad, at(12, 0)));
  EXPECT_FALSE(asst::complete_task_plan("done with \xc3"));
  EXPECT_FALSE(asst::remember_rule("remember \xed\xa0\x80"));
  EXPECT_FALSE(asst::create_note_plan("make a note called \xff"));
  EXPECT_FALSE(asst::capture_plan("add \xff to the daily", false, std::nullopt, DAILY, std::nullopt, false));
  EXPECT_FALSE(asst::show_daily_decision("show the daily \xff", std::nullopt));
}
