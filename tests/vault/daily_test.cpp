/*
 * Tests the daily-note helpers against a fixture vault, using a fixed moment, 9:15 AM on
 * 2026-05-24, as "now". The tests cover where a daily lives: in the vault root until a Dailies
 * folder exists. They also cover reading today's and recent dailies, the header of a new daily,
 * and parsing "- [ ]" task lines with optional clock-sign time tags. Further tests check off or
 * delete matching task lines in a note, check the status sentences complete_task returns, and
 * check the activity lines that completing writes.
 */
#include <gtest/gtest.h>

#include <optional>

#include "server/vault/daily.h"
#include "server/vault/logs.h"
#include "tests/vault/vault_fixture.h"
#include "tests/support/activity_log.h"

namespace fs = std::filesystem;
namespace vault = ossel::vault;
using ossel::frame::fault_kind;
using ossel::test::vault_error_of;

namespace {

class Daily : public ossel::test::vault_test {
 protected:
  const vault::local_time day{2026, 5, 24, 9, 15, 0};
};

TEST_F(Daily, PathFollowsTheDailiesFolder) {
  // With no Dailies folder, the daily sits in the vault root. The string overload uses the text as
  // the file name, and the time overload formats the date.
  EXPECT_EQ(vault::daily_path("2026-05-24"), "2026-05-24.md");
  EXPECT_EQ(vault::daily_path(day), "2026-05-24.md");
  note("2026-05-24.md", "old root daily");
  folder("Dailies");
  // Creating the folder moves nothing, but from then on the path points into it.
  EXPECT_EQ(vault::daily_path(day), "Dailies/2026-05-24.md");
  EXPECT_TRUE(has("2026-05-24.md"));
  // daily_path does not check that the name is a date; it only adds the folder and ".md".
  EXPECT_EQ(vault::daily_path("anything"), "Dailies/anything.md");
  EXPECT_FALSE(has("Dailies/2026-05-24.md"));
}

TEST_F(Daily, GetDailyAndRecentDailies) {
  folder("Dailies");
  // A missing daily gives nullopt, not an error.
  EXPECT_EQ(vault::get_daily(day), std::nullopt);
  note("Dailies/2026-05-24.md", "today");
  note("Dailies/2026-05-23.md", "");
  note("Dailies/2026-05-21.md", "three days ago");
  note("Dailies/2026-05-17.md", "seven days ago");
  note("Dailies/2026-05-18.md", "six days ago");
  EXPECT_EQ(vault::get_daily(day), std::optional<std::string>("today"));

  // Seven days back from 05-24 covers 05-18 to 05-24. The 05-17 note falls outside and the empty
  // 05-23 note is skipped, which leaves 24, 21 and 18, newest first.
  const auto recent = vault::recent_dailies(7, day);
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0].date, "2026-05-24");
  EXPECT_EQ(recent[1].date, "2026-05-21");
  EXPECT_EQ(recent[2].text, "six days ago");
  // Across a month end.
  note("Dailies/2026-02-28.md", "feb");
  // Two days from March 1st are Feb 28 and Mar 1, so the window must step back across the month
  // end.
  const auto march = vault::recent_dailies(2, {2026, 3, 1, 8, 0, 0});
  ASSERT_EQ(march.size(), 1u);
  EXPECT_EQ(march[0].date, "2026-02-28");

  // A folder named like a daily makes reading fail with IS_A_FOLDER instead of giving nullopt.
  folder("Dailies/2026-05-22.md");
  EXPECT_EQ(vault_error_of([] { vault::get_daily("2026-05-22"); }).fault, fault_kind::IS_A_FOLDER);
  EXPECT_EQ(vault_error_of([] { vault::get_daily("../../x"); }).fault, fault_kind::BAD_PATH);
}

TEST_F(Daily, NewDailyTemplate) {
  // Month and day are zero-padded and the hour is not; am/pm is lower-case and joined to the
  // minutes, so 16:16 becomes 4:16pm.
  EXPECT_EQ(vault::new_daily_template({2026, 5, 24, 16, 16, 0}), "created : 05/24/2026 4:16pm\ntags : \n\n");
}

TEST_F(Daily, ReadingFormAndTimeTags) {
  struct Case {
    const char *name;
    const char *line;
    bool task;
    bool done;
    const char *text;
    std::optional<vault::task_time> when;
  } cases[] = {
      {"open", "- [ ] call the bank", true, false, "call the bank", std::nullopt},
      {"done", "- [x] paid", true, true, "paid", std::nullopt},
      {"upper-case X and wide spacing", "  -  [X]  text  ", true, true, "text", std::nullopt},
      {"tab spacing", "\t-\t[ ]\tx", true, false, "x", std::nullopt},
      {"asterisk bullet is no task", "* [ ] text", false, false, "", std::nullopt},
      {"no space after the box", "- [ ]x", false, false, "", std::nullopt},
      {"nothing after the box", "- [ ] ", false, false, "", std::nullopt},
      {"other mark", "- [-] x", false, false, "", std::nullopt},
      {"afternoon tag", "- [ ] meeting \u23f0 2026-05-24 3:30 pm", true, false, "meeting",
       vault::task_time{2026, 5, 24, 15, 30}},
      {"midnight and noon", "- [ ] a \u23f0 2026-05-24 12:05 AM", true, false, "a", vault::task_time{2026, 5, 24, 0, 5}},
      {"noon", "- [ ] a \u23f0 2026-05-24 12:00 PM", true, false, "a", vault::task_time{2026, 5, 24, 12, 0}},
      {"impossible hour still removed", "- [ ] meeting \u23f0 2026-05-24 13:30 PM", true, false, "meeting",
       std::nullopt},
      {"impossible date", "- [ ] x \u23f0 2026-02-30 9:00 AM", true, false, "x", std::nullopt},
      {"minutes above 59", "- [ ] x \u23f0 2026-05-24 9:60 AM", true, false, "x", std::nullopt},
      {"first tag gives the time, every tag removed",
       "- [x] a \u23f0 2026-05-24 9:00 AM b \u23f0 2026-05-25 10:00 PM", true, true, "a  b",
       vault::task_time{2026, 5, 24, 9, 0}},
      {"not a tag without its clock sign", "- [ ] x 2026-05-24 9:00 AM", true, false, "x 2026-05-24 9:00 AM",
       std::nullopt},
  };
  // For lines that are not tasks, only the empty result is checked. The time-tag cases show that a
  // tag is cut from the text even when its date or hour is impossible, in which case when stays
  // empty. With two tags, the first gives the time and both are cut, which leaves the double space
  // in "a  b".
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto t = vault::parse_task_line(c.line);
    ASSERT_EQ(t.has_value(), c.task);
    if (!t) continue;
    EXPECT_EQ(t->done, c.done);
    EXPECT_EQ(t->text, c.text);
    ASSERT_EQ(t->when.has_value(), c.when.has_value());
    if (c.when) {
      EXPECT_EQ(t->when->year, c.when->year);
      EXPECT_EQ(t->when->month, c.when->month);
      EXPECT_EQ(t->when->day, c.when->day);
      EXPECT_EQ(t->when->hour, c.when->hour);
      EXPECT_EQ(t->when->minute, c.when->minute);
    }
  }
  // Only the "- [ ]" shape counts here: the heading, the plain text and "* [ ] c" are skipped. The
  // indented "[X]" line ending in CRLF is kept, and its text is "b" without the CR.
  const auto all = vault::parse_task_lines("# Day\n- [ ] a\ntext\n  - [X] b\r\n* [ ] c\n");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].text, "b");
}

TEST_F(Daily, CheckOffAndDeleteTaskLines) {
  // Matching ignores case, so "bank" also hits "Bank transfer". The indented line ends in CR.
  // Unlike parse_task_line, these functions do not treat "-  [ ]" with two spaces as a task, nor
  // "* [ ]".
  const std::string daily =
      "created : x\n\n- [ ] call the bank\n- [ ] Bank transfer\n   - [ ] water plants\r\n- [x] bank done\n"
      "- [X] upper done\n-  [ ] loose\n* [ ] star\n";
  struct Case {
    const char *name;
    bool remove;
    const char *match;
    bool all;
    std::vector<std::string> changed, ambiguous;
    std::string after;
  } cases[] = {
      {"ambiguous, no write", false, "bank", false, {}, {"- [ ] call the bank", "- [ ] Bank transfer"}, daily},
      {"mark all", false, " BANK ", true, {"- [x] call the bank", "- [x] Bank transfer"}, {},
       "created : x\n\n- [x] call the bank\n- [x] Bank transfer\n   - [ ] water plants\r\n- [x] bank done\n"
       "- [X] upper done\n-  [ ] loose\n* [ ] star\n"},
      {"indentation and CR kept", false, "water", false, {"   - [x] water plants\r"}, {},
       "created : x\n\n- [ ] call the bank\n- [ ] Bank transfer\n   - [x] water plants\r\n- [x] bank done\n"
       "- [X] upper done\n-  [ ] loose\n* [ ] star\n"},
      {"no match, no write", false, "dentist", false, {}, {}, daily},
      {"loose and star forms are not tasks here", false, "loose", true, {}, {}, daily},
      {"delete open and done", true, "bank", true, {"- [ ] call the bank", "- [ ] Bank transfer", "- [x] bank done"}, {},
       "created : x\n\n   - [ ] water plants\r\n- [X] upper done\n-  [ ] loose\n* [ ] star\n"},
      {"upper-case X is not deleted", true, "upper", false, {}, {}, daily},
      {"delete ambiguous", true, "bank", false, {}, {"- [ ] call the bank", "- [ ] Bank transfer", "- [x] bank done"},
       daily},
  };
  // The note is written again before every case, because a successful case changes it. With all
  // false and more than one match, the matches are reported as ambiguous and nothing is written.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    note("d.md", daily);
    // Toggling only touches open boxes, so "[x] bank done" is not counted. Deleting takes both
    // open and "[x]" lines, but not "[X]". The match " BANK " works without its surrounding
    // spaces.
    const auto r = c.remove ? vault::delete_checkbox_lines("d.md", c.match, c.all)
                            : vault::toggle_checkboxes("d.md", c.match, c.all);
    // For a toggle, changed holds the lines after the change; for a delete, it holds the removed
    // lines. In both cases the indentation and a trailing CR are kept.
    EXPECT_EQ(r.changed, c.changed);
    EXPECT_EQ(r.ambiguous, c.ambiguous);
    EXPECT_EQ(text_of("d.md"), c.after);
  }

  note("one.md", "- [ ] only\n- [x] done\n");
  // An empty match matches every open task; with one open task, it changes that task.
  EXPECT_EQ(vault::toggle_checkboxes("one.md", "").changed.size(), 1u);
  EXPECT_EQ(text_of("one.md"), "- [x] only\n- [x] done\n");
  note("two.md", "- [ ] a\n- [ ] b\n");
  // Two open tasks with an empty match are ambiguous unless all is true, and then both change.
  EXPECT_EQ(vault::toggle_checkboxes("two.md", "", false).ambiguous.size(), 2u);
  EXPECT_EQ(vault::toggle_checkboxes("two.md", "", true).changed.size(), 2u);
  EXPECT_EQ(text_of("two.md"), "- [x] a\n- [x] b\n");
  // A missing note gives a MISSING error and is not created on the way.
  EXPECT_EQ(vault_error_of([] { vault::toggle_checkboxes("none.md", "x"); }).fault, fault_kind::MISSING);
  EXPECT_FALSE(has("none.md"));
}

TEST_F(Daily, CompleteTaskStatusTexts) {
  folder("Dailies");
  struct Case {
    const char *name;
    std::optional<std::string> daily;  // text of today's daily; nullopt: missing
    const char *match;
    const char *path;
    bool all;
    const char *status;
  } cases[] = {
      {"missing daily", std::nullopt, "", "", false, "no note at Dailies/2026-05-24.md \u2014 nothing to check off"},
      {"no open tasks", "- [x] done\n", "", "", false, "no open tasks in Dailies/2026-05-24.md"},
      {"no match", "- [ ] call the bank\n", "Dentist", "", false,
       "no `- [ ] \u2026Dentist\u2026` task found in Dailies/2026-05-24.md"},
      {"one", "- [ ] call the bank\n", "bank", "", false, "checked off 1 task in Dailies/2026-05-24.md"},
      {"all", "- [ ] a\n- [ ] b\n", "", "", true, "checked off 2 tasks in Dailies/2026-05-24.md"},
      {"ambiguous", "- [ ] call the bank\n  - [ ] bank transfer  \n", "bank", "", false,
       "more than one match in Dailies/2026-05-24.md:\n  \u2022 - [ ] call the bank\n  \u2022 - [ ] bank transfer\n"
       "say 'check them all off', or repeat with the specific text."},
      {"explicit path", std::nullopt, "x", "Notes/Todo.md", false, "no note at Notes/Todo.md \u2014 nothing to check off"},
      {"bad path", std::nullopt, "x", "../x.md", false, "couldn't check off: path escapes the vault: '../x.md'"},
      {"folder", std::nullopt, "x", "Dailies", false, "couldn't check off: 'Dailies' is a folder, not a note"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root() / "Dailies/2026-05-24.md");
    if (c.daily) note("Dailies/2026-05-24.md", *c.daily);
    // An empty path means today's daily under Dailies, and a given path replaces it. Failures come
    // back as sentences, not errors: a bad path or a folder is named inside the text. The
    // ambiguous list shows each line without its indentation or trailing spaces.
    EXPECT_EQ(vault::complete_task(c.match, c.path, c.all, day), c.status);
  }
}

TEST_F(Daily, CompletingRecordsActivity) {
  folder("Dailies");
  note("Dailies/2026-05-24.md", "- [ ] call the bank\n- [ ] buy milk\n");
  EXPECT_EQ(vault::complete_task("", "", true, day), "checked off 2 tasks in Dailies/2026-05-24.md");
  // Each completed task adds a line with the reference time, the task text and, after two spaces,
  // the note it was in. The lines are written in the order the tasks stand in the note.
  EXPECT_EQ(ossel::test::activity_log(root() / "System/Activity", "2026-05-24"),
            "2026-05-24 9:15 AM \u00b7 task completed \u00b7 call the bank  (in Dailies/2026-05-24.md)\n"
            "2026-05-24 9:15 AM \u00b7 task completed \u00b7 buy milk  (in Dailies/2026-05-24.md)\n");
}

}  // namespace
