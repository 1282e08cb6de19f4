// The reminder and task tools against a temporary app root and vault: what lands in the reminder
// store, the armed timers and the daily note, and the exact refusal and candidate texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "server/assistant/tools.h"
#include "server/day/reminders.h"
#include "server/day/scheduler.h"
#include "server/frame/app_paths.h"
#include "server/vault/daily.h"
#include "server/vault/logs.h"
#include "tests/support/temp_dir.h"

using namespace ossel;
using namespace ossel::assistant::tools;
using json = nlohmann::ordered_json;
namespace fs = std::filesystem;
namespace chr = std::chrono;

namespace {

// The fixture sets up like the executor tests and also creates the Dailies folder. An empty search
// text is used throughout as "every stored reminder", so TearDown cancels the scheduled timer of
// each one and none outlives the test.
class ReminderTools : public ::testing::Test {
 protected:
  void SetUp() override {
    frame::set_app_root(tmp.path() / "app");
    frame::set_vault_root(tmp.path() / "vault");
    fs::create_directories(tmp.path() / "vault" / "Dailies");
  }
  void TearDown() override {
    for (const auto &t : day::reminders::find_by_text("")) day::cancel_scheduled(t.rec.id);
  }
  // The executor with this test's panel.
  std::string execute(const std::string &name, const json &args) { return assistant::tools::execute(name, args, host); }
  panel host;
  // Tomorrow at hh:mm, as the model would write it.
  static std::string tomorrow_at(int h, int m) {
    return day::fmt_minute(day::at_time(day::date_of(day::now_local()) + chr::days(1), h, m));
  }
  static std::vector<day::reminders::reminder> stored() {
    std::vector<day::reminders::reminder> out;
    for (auto &t : day::reminders::find_by_text("")) out.push_back(t.rec);
    return out;
  }
  test::temp_dir tmp;
};

// "15 min before" moves the start from 18:00 to 17:45. "1 hour" is measured from the given 18:00,
// so the end is 19:00, not 18:45. The timer is armed at the shifted 17:45, and the text is
// trimmed.
TEST_F(ReminderTools, SetReminderAppliesOffsetAndLength) {
  const std::string when = tomorrow_at(18, 0);
  const std::string out = execute(
      "set_reminder", {{"when", when}, {"text", " stretch "}, {"remind", "15 min before"}, {"length", "1 hour"}});
  EXPECT_EQ(out.rfind("\u23f0 reminder set \u2014 stretch \u00b7 ", 0), 0u) << out;
  const auto recs = stored();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].when, tomorrow_at(17, 45));
  EXPECT_EQ(recs[0].end_when, tomorrow_at(19, 0));
  EXPECT_EQ(recs[0].text, "stretch");
  EXPECT_FALSE(recs[0].recur.has_value());
  EXPECT_EQ(day::armed_at(recs[0].id), day::parse_iso_local(tomorrow_at(17, 45)));
}

TEST_F(ReminderTools, SetReminderRefusals) {
  // Two hours before now, formatted to the minute, is always in the past.
  const std::string past = day::fmt_minute(day::now_local() - chr::hours(2));
  struct Case {
    const char *name;
    json args;
    std::string expected;
  } cases[] = {
      {"no text", {{"when", tomorrow_at(9, 0)}, {"text", "  "}},
       "set_reminder NOT run \u2014 no `text` provided. Ask the user what to remind them about."},
      {"unreadable", {{"when", "6pm"}, {"text", "x"}},
       "set_reminder NOT run \u2014 `when` must be ISO 8601 local datetime; got '6pm'."},
      {"time zone", {{"when", "2030-01-01T09:00Z"}, {"text", "x"}},
       "set_reminder NOT run \u2014 `when` must be ISO 8601 local datetime; got '2030-01-01T09:00Z'."},
      {"past", {{"when", past}, {"text", "x"}}, "set_reminder NOT run \u2014 `when` (" + past + ") is in the past."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(execute("set_reminder", c.args), c.expected);
  }
  // No refusal case may leave a record in the store.
  EXPECT_TRUE(stored().empty());
  // A daily reminder may start in the past.
  EXPECT_EQ(execute("set_reminder", {{"when", past}, {"text", "meds"}, {"daily", true}}).rfind("\u23f0 ", 0), 0u);
  ASSERT_EQ(stored().size(), 1u);
  // The daily flag is stored as the recurrence text "daily".
  EXPECT_EQ(stored()[0].recur, "daily");
}

// Two reminders are set for tomorrow at 18:00 and 19:00. That day's daily note has a task line
// naming "call mom" and one unrelated task.
TEST_F(ReminderTools, CancelReminderListsCandidatesThenCancelsWithTaskLines) {
  const auto day1 = day::at_time(day::date_of(day::now_local()) + chr::days(1), 18, 0);
  day::reminders::add(day1, "call mom");
  day::reminders::add(day1 + chr::hours(1), "call dad");
  const std::string daily = "Dailies/" + day::fmt_date(day::date_of(day1)) + ".md";
  test::write_file(tmp.path() / "vault" / daily, "- [ ] call mom  \u23f0 x\n- [ ] buy milk\n");

  EXPECT_EQ(execute("cancel_reminder", json::object()), "cancel_reminder NOT run \u2014 provide `match` or set `all`=true.");
  EXPECT_EQ(execute("cancel_reminder", {{"match", "zzz"}}), "\u2713 no scheduled reminder matching 'zzz'");
  const std::string wd = day::fmt_weekday(day1);
  // Matching ignores case, so "CALL" finds both reminders. With more than one match nothing is
  // cancelled, and each candidate is listed with its weekday and time.
  EXPECT_EQ(execute("cancel_reminder", {{"match", "CALL"}}),
            "\u2713 more than one scheduled reminder matches:\n  \u2022 call mom  (at " + wd + " 6:00 PM)\n  \u2022 call dad  (at " +
                wd + " 7:00 PM)\nbe more specific, or set all=true.");
  EXPECT_EQ(stored().size(), 2u);

  // Cancelling "call mom" also removes its task line from that day's daily note, leaving only "buy
  // milk".
  EXPECT_EQ(execute("cancel_reminder", {{"match", "mom"}}), "\u2713 cancelled 1 reminder \u2014 'call mom'");
  EXPECT_EQ(test::read_file(tmp.path() / "vault" / daily), "- [ ] buy milk\n");
  EXPECT_EQ(execute("cancel_reminder", {{"match", ""}, {"all", true}}), "\u2713 cancelled 1 reminder \u2014 'call dad'");
  // After everything is cancelled, all=true reports that none are scheduled rather than failing.
  EXPECT_EQ(execute("cancel_reminder", {{"match", ""}, {"all", true}}),
            "\u2713 no scheduled reminder matching '' (none scheduled)");
  EXPECT_NE(vault::load_activity_for_date(vault::local_now()).find("reminder canceled \u00b7 call mom"),
            std::string::npos);
}

// A blank reminder text is contained in every line. This test checks that cancelling such a
// reminder leaves the daily note's unrelated "keep me" line in place.
TEST_F(ReminderTools, CancellingAReminderWithBlankTextLeavesOtherTaskLinesAlone) {
  const auto at = day::at_time(day::date_of(day::now_local()) + chr::days(1), 9, 0);
  day::reminders::add(at, "");
  const std::string daily = "Dailies/" + day::fmt_date(day::date_of(at)) + ".md";
  test::write_file(tmp.path() / "vault" / daily, "- [ ] keep me\n");
  EXPECT_EQ(execute("cancel_reminder", {{"match", ""}, {"all", true}}), "\u2713 cancelled 1 reminder \u2014 ''");
  EXPECT_EQ(test::read_file(tmp.path() / "vault" / daily), "- [ ] keep me\n");
}

// "email" matches both tasks, so the candidates are listed and the file stays unchanged. "ann"
// matches only "email Ann", ignoring case, and ticks that line alone.
TEST_F(ReminderTools, CompleteTaskAmbiguousChangesNothingAndPrivateNotesAreRefused) {
  const std::string today = vault::daily_path();
  test::write_file(tmp.path() / "vault" / today, "- [ ] email Ann\n- [ ] email Bob\n");
  EXPECT_EQ(execute("complete_task", {{"match", " "}}),
            "complete_task NOT run \u2014 provide a `match` substring OR set `all`=true.");
  const std::string out = execute("complete_task", {{"match", "email"}});
  EXPECT_EQ(out.rfind("\u2713 more than one match in " + today + ":", 0), 0u) << out;
  EXPECT_EQ(test::read_file(tmp.path() / "vault" / today), "- [ ] email Ann\n- [ ] email Bob\n");
  EXPECT_EQ(execute("complete_task", {{"match", "ann"}}), "\u2713 checked off 1 task in " + today);
  EXPECT_EQ(test::read_file(tmp.path() / "vault" / today), "- [x] email Ann\n- [ ] email Bob\n");

  // This note carries only the privacy line, with no full header, and the tool still refuses to
  // change it.
  test::write_file(tmp.path() / "vault" / "Secret.md", "privacy : locked\n- [ ] hide the ring\n- [ ] hide the cake\n");
  EXPECT_EQ(execute("complete_task", {{"match", "hide"}, {"path", "Secret.md"}}),
            "complete_task REFUSED \u2014 Secret.md is marked private. The user must untoggle privacy on the note "
            "before OSSEL can change it.");
}

// The edit replaces the record: the new id differs, the old timer is disarmed and the new one
// armed. "30 min before" moves 18:00 to 17:30, while the 90-minute end and the daily recurrence
// carry over because they were not given.
TEST_F(ReminderTools, EditReminderReplacesTheRecordKeepingWhatIsNotGiven) {
  const auto at = day::at_time(day::date_of(day::now_local()) + chr::days(2), 18, 0);
  const auto old = day::reminders::add(at, "gym", std::string("daily"), at + chr::minutes(90));
  day::arm_timer(old.id, at, "fire", "gym");

  EXPECT_EQ(execute("edit_reminder", {{"match", " "}}), "edit_reminder NOT run \u2014 provide `match`.");
  EXPECT_EQ(execute("edit_reminder", {{"match", "yoga"}}), "no scheduled reminder matching 'yoga'");
  EXPECT_EQ(execute("edit_reminder", {{"match", "gym"}, {"when", "soon"}}),
            "edit_reminder NOT run \u2014 `when` must be ISO 8601; got 'soon'.");

  const std::string out = execute("edit_reminder", {{"match", "GYM"}, {"text", "gym + sauna"}, {"remind", "30 min before"}});
  EXPECT_EQ(out.rfind("\u23f0 reminder set \u2014 gym + sauna \u00b7 ", 0), 0u) << out;
  const auto recs = stored();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_NE(recs[0].id, old.id);
  EXPECT_EQ(recs[0].when, day::fmt_minute(at - chr::minutes(30)));
  EXPECT_EQ(recs[0].end_when, day::fmt_minute(at + chr::minutes(90)));  // kept
  EXPECT_EQ(recs[0].recur, "daily");                                     // kept
  EXPECT_FALSE(day::armed_at(old.id).has_value());
  EXPECT_TRUE(day::armed_at(recs[0].id).has_value());

  // Present `daily` false ends the recurrence; an empty length drops the end.
  execute("edit_reminder", {{"match", "sauna"}, {"daily", false}, {"length", ""}});
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_FALSE(stored()[0].recur.has_value());
  EXPECT_FALSE(stored()[0].end_when.has_value());

  // Adding "gym bag" makes "gym" match two reminders, so the edit is refused. The list shows the
  // edited reminder at its shifted 5:30 PM start.
  day::reminders::add(at, "gym bag");
  EXPECT_EQ(execute("edit_reminder", {{"match", "gym"}}),
            "more than one scheduled reminder matches:\n  \u2022 gym + sauna  (at " + day::fmt_weekday(at) +
                " 5:30 PM)\n  \u2022 gym bag  (at " + day::fmt_weekday(at) + " 6:00 PM)\nbe more specific.");
}

}  // namespace
