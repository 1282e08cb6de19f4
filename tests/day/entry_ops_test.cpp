// Adding a day entry and editing a reminder: how the time is read and moved, what a passed time
// becomes in each mode, what is written, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "server/day/entry_ops.h"
#include "server/day/reminders.h"
#include "server/day/scheduler.h"
#include "server/frame/app_paths.h"
#include "server/frame/domain_error.h"
#include "server/vault/paths.h"
#include "tests/support/temp_dir.h"

namespace day = ossel::day;
namespace rem = ossel::day::reminders;
namespace fs = std::filesystem;
using ossel::frame::domain_error;
using ossel::frame::fault_kind;
using ossel::test::read_file;
using ossel::test::temp_dir;
using ossel::test::write_file;

namespace {

// Unwraps the parse with value(), so a test literal that does not read throws instead of yielding
// a time.
day::local_dt at(const char *iso) { return day::parse_iso_local(iso).value(); }

// Every test's "now"; its day's daily note is 2030-03-04.md.
const char *const kNow = "2030-03-04T10:00";

// Each test gets its own temporary folder holding both the app root and the vault root, so notes
// and stored reminders never carry over from one test to the next.
class EntryOps : public ::testing::Test {
 protected:
  // The roots are pointed into the temporary folder before any day call, so the daily note lands
  // at the path that daily() checks.
  void SetUp() override {
    ossel::frame::set_app_root(tmp.path() / "app");
    ossel::frame::set_vault_root(tmp.path() / "vault");
    fs::create_directories(tmp.path() / "vault");
    fs::create_directories(tmp.path() / "app" / "data");
  }
  void TearDown() override {
    // find_by_text("") is used throughout as "every stored record". Cancelling each one's
    // scheduled timer keeps reminders set by a test from outliving its folder.
    for (const auto &t : rem::find_by_text("")) day::cancel_scheduled(t.rec.id);
  }
  // This is the note for kNow's day. Every add in these tests that files a task writes here.
  fs::path daily() const { return tmp.path() / "vault" / "2030-03-04.md"; }
  temp_dir tmp;
};

// Yields "" for no time, matching the "" that the case tables use for an absent fire or end.
std::string fmt(const std::optional<day::local_dt> &t) { return t ? day::fmt_minute(*t) : ""; }

// Turns the kind into text so that a mismatch prints readably in EXPECT_STREQ. "?" only appears
// for a value outside the three kinds.
const char *kind_name(day::entry_kind k) {
  switch (k) {
    case day::entry_kind::REMINDER: return "reminder";
    case day::entry_kind::TASK: return "task";
    case day::entry_kind::PASSED: return "passed";
  }
  return "?";
}

// The refusal plan_add throws, as kind and text; empty when it throws nothing.
std::string refusal(const day::add_request &r) {
  // The BAD_INPUT / OTHER prefix keeps the fault kind visible in the compared string. Exceptions
  // that are not domain_error pass through and fail the test.
  try {
    day::plan_add(r);
  } catch (const domain_error &e) {
    return std::string(e.fault == fault_kind::BAD_INPUT ? "BAD_INPUT " : "OTHER ") + e.what();
  }
  return "";
}

}  // namespace

// The standup cases show the arithmetic: 10:10 less 15 minutes is 9:55, before the 10:00 now. A
// plain add makes it a task, REMINDER mode reports it passed, and ASKED_TIME judges it by 10:10,
// which is still ahead. Likewise, clock 3:30pm with "15 min before" fires at 15:15, and "1 hour"
// ends at 16:30.
TEST_F(EntryOps, PlanReadsTheTimeMovesItAndDecidesWhatTheEntryBecomes) {
  // 5000 characters, to show that the text reaches the plan untruncated.
  const std::string long_text(5000, 'x');
  struct Case {
    const char *name;
    day::add_request req;
    const char *kind;
    std::string text;
    // Times are written as fmt_minute prints them, for example "2030-03-04T17:00".
    const char *fire, *end, *recur;  // "" for none
  } cases[] = {
      {"a time ending the line makes a reminder of the rest", {.text = "call mom at 5"}, "reminder", "call mom",
       "2030-03-04T17:00", "", ""},
      {"a line without a time is a task", {.text = "buy milk"}, "task", "buy milk", "", "", ""},
      {"a time already past leaves the whole line a task", {.text = "call mom at 9am"}, "task", "call mom at 9am", "",
       "", ""},
      {"the clock wins over the text; the length counts from it, not from the earlier fire time",
       {.text = "dentist at 5", .clock = "3:30pm", .length = "1 hour", .remind = "15 min before"}, "reminder",
       "dentist at 5", "2030-03-04T15:15", "2030-03-04T16:30", ""},
      {"a clock that does not read leaves the time to the text", {.text = "gym at 6", .clock = "soonish"}, "reminder",
       "gym", "2030-03-04T18:00", "", ""},
      {"the offset puts the fire time in the past: a task", {.text = "standup", .clock = "10:10",
       .remind = "15 min before"}, "task", "standup", "", "", ""},
      {"a daily line is a reminder even at a time already past today",
       {.text = "pills", .clock = "9am", .daily = true}, "reminder", "pills", "2030-03-04T09:00", "", "daily"},
      {"a length beyond any calendar gives no end", {.text = "trip", .clock = "5pm", .length = "9999999999 min"},
       "reminder", "trip", "2030-03-04T17:00", "", ""},
      {"a zero length gives no end", {.text = "trip", .clock = "5pm", .length = "0"}, "reminder", "trip",
       "2030-03-04T17:00", "", ""},
      {"a long text is kept whole", {.text = long_text, .clock = "5pm"}, "reminder", long_text, "2030-03-04T17:00",
       "", ""},
      {"the date names the day of the clock", {.text = "call", .date = "2030-03-09", .clock = "8:15"}, "reminder",
       "call", "2030-03-09T08:15", "", ""},
      {"a reminder whose fire time passed is not set",
       {.text = "standup", .clock = "10:10", .remind = "15 min before", .mode = day::add_mode::REMINDER}, "passed",
       "standup", "2030-03-04T09:55", "", ""},
      {"judged by the time asked for, the same reminder is set",
       {.text = "standup", .clock = "10:10", .remind = "15 min before", .mode = day::add_mode::REMINDER,
        .passed = day::passed_by::ASKED_TIME}, "reminder", "standup", "2030-03-04T09:55", "", ""},
      {"a daily reminder is never passed",
       {.text = "pills", .at = at("2030-03-04T07:00"), .daily = true, .mode = day::add_mode::REMINDER}, "reminder",
       "pills", "2030-03-04T07:00", "", "daily"},
      {"a reminder takes no time from its text", {.text = "call mom at 5", .clock = "6pm",
       .mode = day::add_mode::REMINDER}, "reminder", "call mom at 5", "2030-03-04T18:00", "", ""},
      {"a planned time is set as it is", {.text = "late", .at = at("2030-03-04T09:00"),
       .mode = day::add_mode::PLANNED}, "reminder", "late", "2030-03-04T09:00", "", ""},
  };
  // The loop takes each case by non-const reference because now is written into its request.
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share the same now, which is set here rather than in every initializer.
    c.req.now = at(kNow);
    const auto p = day::plan_add(c.req);
    EXPECT_STREQ(kind_name(p.kind), c.kind);
    EXPECT_EQ(p.text, c.text);
    EXPECT_EQ(fmt(p.fire), c.fire);
    EXPECT_EQ(fmt(p.end), c.end);
    EXPECT_EQ(p.recur.value_or(""), c.recur);
    // Only a task carries a note line, "- [ ] " plus its text. Reminders and passed entries leave
    // the line empty.
    EXPECT_EQ(p.line, p.kind == day::entry_kind::TASK ? "- [ ] " + c.text : "");
  }
}

// Each case is built so that only the first check reached can fail. Empty text beats the
// unreadable date "never", and the bad date "soon" beats the bad clock "later".
TEST_F(EntryOps, PlanRefusesBadInputInTheOrderItIsRead) {
  struct Case {
    const char *name;
    day::add_request req;
    // The refusal is the fault kind prefix plus what(), or "" when plan_add accepts the request.
    const char *refusal;
  } cases[] = {
      {"empty text, before the date", {.text = "", .date = "never"}, "BAD_INPUT empty text"},
      {"a date that does not read", {.text = "x", .date = "2030-02-30"}, "BAD_INPUT bad date: '2030-02-30'"},
      {"an exact date refuses a date-time", {.text = "x", .date = "2030-03-04T10:00", .exact_date = true},
       "BAD_INPUT bad date: '2030-03-04T10:00'"},
      {"a reminder's clock must read", {.text = "x", .clock = "25:00", .mode = day::add_mode::REMINDER},
       "BAD_INPUT bad time: '25:00'"},
      {"a reminder needs a time", {.text = "x", .mode = day::add_mode::REMINDER}, "BAD_INPUT bad time: ''"},
      {"a bad date comes before a bad time",
       {.text = "x", .date = "soon", .clock = "later", .mode = day::add_mode::REMINDER},
       "BAD_INPUT bad date: 'soon'"},
      {"a task line needs no text of its own", {.date = "2030-03-04", .clock = "5pm", .task_line = "- [ ] x",
       .mode = day::add_mode::REMINDER}, ""},
      {"a typed line with a bad clock is no refusal", {.text = "x", .clock = "25:00"}, ""},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    c.req.now = at(kNow);
    // The request is planned only, so nothing is written or scheduled here.
    EXPECT_EQ(refusal(c.req), c.refusal);
  }
}

// At 10:00 now, "at 9am" is past, so the whole line is filed as a task. "at 5" reads as 17:00, and
// "30 min" puts its end at 17:30.
TEST_F(EntryOps, AddingFilesTasksAndSetsReminders) {
  // The note already has content, to show that the task is appended rather than overwriting it.
  write_file(daily(), "- [ ] old\n");
  const auto task = day::add_entry({.text = "buy milk at 9am", .now = at(kNow)});
  EXPECT_EQ(task.kind, day::entry_kind::TASK);
  EXPECT_EQ(task.path, "2030-03-04.md");
  // A blank line separates the appended task from the note's earlier content.
  EXPECT_EQ(read_file(daily()), "- [ ] old\n\n- [ ] buy milk at 9am\n");
  EXPECT_TRUE(rem::find_by_text("").empty());

  const auto rmd = day::add_entry({.text = "call mom at 5", .now = at(kNow), .length = "30 min"});
  EXPECT_EQ(rmd.kind, day::entry_kind::REMINDER);
  EXPECT_EQ(rmd.text, "call mom");
  // Only the prefix is checked, because the rest of the status depends on the time left until
  // 17:00.
  EXPECT_EQ(rmd.status.rfind("reminder set \u2014 call mom \u00b7 ", 0), 0u) << rmd.status;
  const auto stored = rem::find_by_text("");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].rec.text.value_or(""), "call mom");
  EXPECT_EQ(stored[0].rec.when.value_or(""), "2030-03-04T17:00");
  EXPECT_EQ(stored[0].rec.end_when.value_or(""), "2030-03-04T17:30");
  // Setting a reminder leaves the daily note as it was.
  EXPECT_EQ(read_file(daily()), "- [ ] old\n\n- [ ] buy milk at 9am\n");

  const auto passed = day::add_entry(
      {.text = "late", .now = at(kNow), .at = at("2030-03-04T08:00"), .mode = day::add_mode::REMINDER});
  EXPECT_EQ(passed.kind, day::entry_kind::PASSED);
  // A passed reminder stores no record, so the count stays at the one from the earlier add.
  EXPECT_EQ(rem::find_by_text("").size(), 1u);
}

// The request gives no text; the reminder's text comes from the task line, with its "- [ ] " mark
// stripped. The fire time is 17:00 less 5 minutes, which is 16:55.
TEST_F(EntryOps, ATaskLineBecomesAReminderOnlyWhileItIsStillThere) {
  const std::string note = "- [ ] water plants\n- [x] done thing\n";
  struct Case {
    const char *name;
    bool note_exists;
    const char *line;
    day::task_outcome outcome;
    // Set to nullptr when the note must not exist after the call.
    const char *note_after;  // nullptr: no note
  } cases[] = {
      {"the line is replaced by the reminder", true, "- [ ] water plants", day::task_outcome::CHANGED,
       "- [x] done thing\n"},
      {"a line that changed since the view saw it", true, "- [ ] water the plants", day::task_outcome::NO_LINE,
       "- [ ] water plants\n- [x] done thing\n"},
      {"no daily note", false, "- [ ] water plants", day::task_outcome::NO_NOTE, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a known state. fs::remove on a missing file returns false rather than
    // throwing.
    fs::remove(daily());
    if (c.note_exists) write_file(daily(), note);
    const auto made = day::add_entry({.now = at(kNow), .date = "2030-03-04", .exact_date = true, .clock = "5pm",
                                      .remind = "5 min before", .task_line = c.line,
                                      .mode = day::add_mode::REMINDER});
    EXPECT_EQ(made.outcome, c.outcome);
    const auto stored = rem::find_by_text("");
    if (c.outcome == day::task_outcome::CHANGED) {
      EXPECT_EQ(made.text, "water plants");
      ASSERT_EQ(stored.size(), 1u);
      EXPECT_EQ(stored[0].rec.text.value_or(""), "water plants");
      EXPECT_EQ(stored[0].rec.when.value_or(""), "2030-03-04T16:55");
      // Removing the record keeps the next case's stored.empty() check meaningful.
      rem::remove(stored[0].rec.id);
    } else {
      EXPECT_TRUE(stored.empty());
    }
    // A missing note must stay missing; adding a reminder from a task line never creates one.
    EXPECT_EQ(fs::exists(daily()), c.note_after != nullptr);
    if (c.note_after) {
      EXPECT_EQ(read_file(daily()), c.note_after);
    }
  }
}

TEST_F(EntryOps, AFailedTaskWriteIsWrappedUnlessTheCallerReportsItItself) {
  // A folder sitting at the note's path makes writing the task fail.
  fs::create_directories(daily());  // a folder where the note would go
  for (const bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw" : "wrapped");
    try {
      day::add_entry({.text = "buy milk", .now = at(kNow), .raw_write_error = raw});
      // Reached only if add_entry returns without throwing.
      ADD_FAILURE() << "no error";
    } catch (const domain_error &e) {
      if (raw) {
        // With raw_write_error set, the underlying fault kind reaches the caller unchanged.
        EXPECT_EQ(e.fault, fault_kind::IS_A_FOLDER) << e.what();
      } else {
        EXPECT_EQ(e.fault, fault_kind::FAILED);
        EXPECT_EQ(std::string(e.what()).rfind("couldn't add: ", 0), 0u) << e.what();
      }
    }
  }
}

// Each case edits a fresh "stretch" record at 2030-03-05T07:00. For example, "30 min before" moves
// its fire time to 06:30, while a clock given without a date leaves 07:00 as it was.
TEST_F(EntryOps, EditReadsTheRequestIntoTheChange) {
  struct Case {
    const char *name;
    day::edit_request req;
    // Set to "" when the edit goes through; text and fire then give the expected result.
    const char *refusal;  // "" when the edit goes through
    const char *text, *fire;
  } cases[] = {
      {"no text keeps the record's", {}, "", "stretch", "2030-03-05T07:00"},
      {"a new text is trimmed", {.text = "  walk  "}, "", "walk", "2030-03-05T07:00"},
      {"an empty text is refused", {.text = "  "}, "BAD_INPUT empty text", "", ""},
      {"or kept empty when asked", {.text = "  ", .allow_empty_text = true}, "", "", "2030-03-05T07:00"},
      {"date and clock move it", {.date = "2030-03-06", .clock = "6:30pm"}, "", "stretch", "2030-03-06T18:30"},
      {"a clock without a date keeps the time", {.clock = "6:30pm"}, "", "stretch", "2030-03-05T07:00"},
      {"an exact time wins", {.at = at("2030-03-07T09:00"), .date = "2030-03-06", .clock = "6pm"}, "", "stretch",
       "2030-03-07T09:00"},
      {"a clock that does not read", {.date = "2030-03-06", .clock = "half past"}, "BAD_INPUT bad time: 'half past'",
       "", ""},
      {"a date that does not read", {.date = "someday", .clock = "6pm"}, "BAD_INPUT bad date: 'someday'", "", ""},
      {"the offset moves the fire time", {.remind = "30 min before"}, "", "stretch", "2030-03-05T06:30"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Clears all records so that exactly one record exists before each edit.
    for (const auto &t : rem::find_by_text("")) rem::remove(t.rec.id);
    const auto old = rem::add(at("2030-03-05T07:00"), "stretch");
    c.req.now = at(kNow);
    std::string refused;
    try {
      const auto edited = day::edit_entry(old.id, c.req);
      EXPECT_EQ(edited.text, c.text);
      EXPECT_EQ(day::fmt_minute(edited.when), c.fire);
    } catch (const domain_error &e) {
      refused = std::string(e.fault == fault_kind::BAD_INPUT ? "BAD_INPUT " : "OTHER ") + e.what();
    }
    EXPECT_EQ(refused, c.refusal);
    const auto stored = rem::find_by_text("");
    ASSERT_EQ(stored.size(), 1u);
    // A refused edit must leave the stored record untouched.
    EXPECT_EQ(stored[0].rec.text.value_or(""), *c.refusal ? "stretch" : c.text);
    EXPECT_EQ(stored[0].rec.when.value_or(""), *c.refusal ? "2030-03-05T07:00" : c.fire);
  }
}

// Any id with no stored record ends in NOT_FOUND, and the message names that id.
TEST_F(EntryOps, EditOfAnUnknownIdIsNotFound) {
  try {
    day::edit_entry("nope", day::edit_request{.text = "x"});
    ADD_FAILURE() << "no error";
  } catch (const domain_error &e) {
    EXPECT_EQ(e.fault, fault_kind::NOT_FOUND);
    EXPECT_STREQ(e.what(), "no reminder nope");
  }
}
