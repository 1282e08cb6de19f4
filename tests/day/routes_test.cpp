// The day routes on the real server, its clock started at 9:59:30 on Sunday 24 May 2026.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "tests/day/day_support.h"
#include "tests/support/activity_log.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using ossel::test::fake_clock;
using ossel::test::faked_options;
using ossel::test::json_of;
using ossel::test::read_file;
using ossel::test::sidecar;
using ossel::test::temp_dir;
using ossel::test::write_file;

// Member order matters here. clk and clock are constructed before s and destroyed after it,
// because the options given to the server name the clock file inside clk. SetUp writes the start
// time before the server is created.
class DayRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.set("2026-05-24T09:59:30");
    s = std::make_unique<sidecar>(faked_options(clk / "clock"));
    fs::create_directories(s->vault() / "Dailies");
  }
  // Returns the raw result so callers can check the status code of refusals.
  httplib::Result post(const char *path, const ordered_json &body) {
    return s->client().Post(path, body.dump(), "application/json");
  }
  ordered_json post_json(const char *path, const ordered_json &body) { return json_of(post(path, body)); }
  ordered_json get_json(const std::string &path) { return json_of(s->client().Get(path)); }
  // Reads reminders.json from the data directory, so assertions see what was written to disk
  // rather than what a route reports.
  ordered_json stored() { return ordered_json::parse(read_file(s->data_dir() / "reminders.json")); }
  std::string daily(const char *date) { return read_file(s->vault() / "Dailies" / (std::string(date) + ".md")); }
  // Reads the activity log for 2026-05-24, the day the clock starts on.
  std::string activity() { return ossel::test::activity_log(s->vault() / "System" / "Activity", "2026-05-24"); }

  temp_dir clk;
  fake_clock clock{clk / "clock"};
  std::unique_ptr<sidecar> s;
};

// Traced: "  call mom at 5 " is trimmed, and 5 reads as 17:00. 17:00 minus 09:59:30 is 7h 0m 30s,
// shown as "in 7h 0m". The activity line uses separators and a 24-hour time.
TEST_F(DayRoutes, AddTurnsTimedLinesIntoRemindersAndTheRestIntoTasks) {
  auto r = post_json("/day/add", {{"date", "2026-05-24"}, {"text", "  call mom at 5 "}});
  EXPECT_EQ(r, (ordered_json{{"kind", "reminder"},
                             {"status", "reminder set \u2014 call mom \u00b7 in 7h 0m (5:00 PM)"},
                             {"text", "call mom"},
                             {"when", "2026-05-24T17:00"}}));
  EXPECT_NE(activity().find("reminder set \u00b7 call mom \u00b7 2026-05-24 17:00\n"), std::string::npos);

  // The same line once 5 PM has passed, and a line whose body would be empty: open tasks, time words kept.
  clock.set("2026-05-24T18:00:00");
  r = post_json("/day/add", {{"date", "2026-05-24"}, {"text", "call mom at 5"}});
  EXPECT_EQ(r, (ordered_json{{"kind", "task"},
                             {"status", "added \u2014 call mom at 5"},
                             {"text", "call mom at 5"},
                             {"path", "Dailies/2026-05-24.md"}}));
  post_json("/day/add", {{"date", "2026-05-24"}, {"text", "at 5"}});
  // Each added task is appended to the daily note, the second one after a blank line.
  EXPECT_EQ(daily("2026-05-24"), "- [ ] call mom at 5\n\n- [ ] at 5\n");
  // A task's activity line names its note after two spaces.
  EXPECT_NE(activity().find("task added \u00b7 call mom at 5  (in Dailies/2026-05-24.md)\n"), std::string::npos);
}

// "3:30pm" less 15 minutes fires at 15:15 on the 25th. The length counts from the asked 15:30, so
// the end is 16:30. That fire time is more than a day after 09:59:30 on the 24th, hence the
// weekday form "Mon 3:15 PM". Without daily, the record has no "recur" key at all.
TEST_F(DayRoutes, AddWithDetailsCountsTheEndFromTheGivenTime) {
  auto r = post_json("/day/add", {{"date", "2026-05-25"},
                                  {"text", "dentist"},
                                  {"time", "3:30pm"},
                                  {"length", "1 hour"},
                                  {"remind", "15 min before"}});
  EXPECT_EQ(r["when"], "2026-05-25T15:15");
  EXPECT_EQ(r["status"], "reminder set \u2014 dentist \u00b7 Mon 3:15 PM");
  const auto rec = stored()[0];
  EXPECT_EQ(rec["when"], "2026-05-25T15:15");
  EXPECT_EQ(rec["end_when"], "2026-05-25T16:30");
  EXPECT_FALSE(rec.contains("recur"));
  EXPECT_NE(activity().find("reminder set \u00b7 dentist \u00b7 2026-05-25 15:15 \u00b7 ends 16:30\n"),
            std::string::npos);
}

// 7 AM today is already past at 09:59:30, yet the daily reminder is stored with that time, and
// neither listing shows it before a restart.
TEST_F(DayRoutes, DailyWithAPassedFirstTimeIsStoredButNotListed) {
  auto r = post_json("/day/add", {{"date", "2026-05-24"}, {"text", "water plants at 7am"}, {"daily", true}});
  EXPECT_EQ(r["kind"], "reminder");
  EXPECT_EQ(r["when"], "2026-05-24T07:00");
  const auto rec = stored()[0];
  EXPECT_EQ(rec["when"], "2026-05-24T07:00");
  EXPECT_EQ(rec["recur"], "daily");
  EXPECT_TRUE(get_json("/reminders")["reminders"].empty());
  EXPECT_TRUE(get_json("/day?date=2026-05-24")["reminders"].empty());
  // The next start moves it to tomorrow.
  s->stop();
  s->start();
  auto list = get_json("/reminders")["reminders"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["when"], "2026-05-25T07:00");
}

TEST_F(DayRoutes, DayListsTasksAndThatDaysPendingReminders) {
  // The note mixes a header, a CRLF line, an indented upper-case [X], a task tagged for another
  // date, one tagged for this day and a "*" bullet. Expected back: the first two tasks and the one
  // tagged for today, each with its raw line as written minus the line end. The June task and the
  // "*" line are left out.
  write_file(s->vault() / "Dailies" / "2026-05-24.md",
             "created : 05/24/2026 9:00am\ntags : \n\n- [ ] buy milk\r\n  -  [X]  done thing\n"
             "- [ ] pay rent \u23f0 2026-06-01 9:00 AM\n- [ ] dentist \u23f0 2026-05-24 3:30 pm\n* [ ] not a task\n");
  post_json("/day/add", {{"date", "2026-05-24"}, {"text", "gym at 6"}, {"length", "45 min"}});
  post_json("/day/add", {{"date", "2026-05-25"}, {"text", "tomorrow thing at 9am"}});
  // A date carrying a time is accepted here and reduced to its day, unlike the task routes, which
  // refuse it.
  auto d = get_json("/day?date=2026-05-24T23:59");
  EXPECT_EQ(d["date"], "2026-05-24");
  EXPECT_EQ(d["daily_path"], "Dailies/2026-05-24.md");
  EXPECT_EQ(d["tasks"], ordered_json::parse(R"([
    {"kind": "task_open", "text": "buy milk", "when": null, "source": "Dailies/2026-05-24.md", "raw": "- [ ] buy milk"},
    {"kind": "task_done", "text": "done thing", "when": null, "source": "Dailies/2026-05-24.md", "raw": "  -  [X]  done thing"},
    {"kind": "task_open", "text": "dentist", "when": "2026-05-24T15:30", "source": "Dailies/2026-05-24.md",
     "raw": "- [ ] dentist \u23f0 2026-05-24 3:30 pm"}])"));
  // Only the 24th's reminder is listed. "gym at 6" is 18:00, its 45 min length ends at 18:45, and
  // its rid is the stored id.
  ASSERT_EQ(d["reminders"].size(), 1u);
  const auto &rem = d["reminders"][0];
  EXPECT_EQ(rem["kind"], "reminder");
  EXPECT_EQ(rem["text"], "gym");
  EXPECT_EQ(rem["when"], "2026-05-24T18:00");
  EXPECT_EQ(rem["end_when"], "2026-05-24T18:45");
  EXPECT_TRUE(rem["recur"].is_null());
  EXPECT_EQ(rem["rid"], stored()[0]["id"]);

  // The tagged task shows under no date.
  write_file(s->vault() / "Dailies" / "2026-06-01.md", "- [ ] own line\n");
  auto june = get_json("/day?date=2026-06-01");
  ASSERT_EQ(june["tasks"].size(), 1u);
  EXPECT_EQ(june["tasks"][0]["text"], "own line");
  // Today when no date is given.
  EXPECT_EQ(get_json("/day")["date"], "2026-05-24");
}

// At 09:59:30 the 9:00 task has passed and the done task is closed, so both are dropped. The 26th
// falls within the default window, while June 30 does not. On the 24th the two 15:00 reminders
// come first, in the order they were added, then the 16:00 task, then the untimed one.
TEST_F(DayRoutes, UpcomingWalksDatesKeepingOpenAndFutureItems) {
  write_file(s->vault() / "Dailies" / "2026-05-24.md",
             "- [ ] untimed today\n- [x] done today\n- [ ] past task \u23f0 2026-05-24 9:00 AM\n"
             "- [ ] later task \u23f0 2026-05-24 4:00 PM\n");
  write_file(s->vault() / "Dailies" / "2026-05-26.md", "- [ ] day after tomorrow\n");
  post_json("/day/add", {{"date", "2026-05-24"}, {"text", "first stored at 3pm"}});
  post_json("/day/add", {{"date", "2026-05-24"}, {"text", "second stored at 3pm"}});
  post_json("/day/add", {{"date", "2026-06-30"}, {"text", "far away at 9am"}});
  auto items = get_json("/upcoming")["items"];
  std::vector<std::string> got;
  for (const auto &i : items) got.push_back(std::string(i["date"]) + " " + std::string(i["kind"]) + " " + std::string(i["text"]));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "2026-05-24 reminder first stored",
                     "2026-05-24 reminder second stored",
                     "2026-05-24 task_open later task",
                     "2026-05-24 task_open untimed today",
                     "2026-05-26 task_open day after tomorrow",
                 }));
  // Reminder items point at reminders.json and carry a string rid. Task items carry a null rid, a
  // null when if untimed, and their note path as source.
  EXPECT_EQ(items[0]["source"], "reminders.json");
  EXPECT_EQ(items[0]["when"], "2026-05-24T15:00");
  EXPECT_TRUE(items[0]["rid"].is_string());
  EXPECT_TRUE(items[3]["rid"].is_null());
  EXPECT_TRUE(items[3]["when"].is_null());
  EXPECT_EQ(items[3]["source"], "Dailies/2026-05-24.md");

  struct Case {
    const char *query;
    std::size_t count;
  } cases[] = {{"?limit=0", 0}, {"?limit=-3", 0}, {"?limit=2", 2}, {"?days=0", 4}, {"?days=40", 6}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(get_json(std::string("/upcoming") + c.query)["items"].size(), c.count);
  }
}

// Only length and remind change, so the text and 10:00 are kept. The fire time is 09:45, and the
// end counts from it: 09:45 plus 30 is 10:15. 09:45 on the 25th minus 09:59:30 is 23h 45m 30s,
// shown as "in 23h 45m".
TEST_F(DayRoutes, PatchStoresTheNewReminderAndDropsTheOld) {
  post_json("/day/add", {{"date", "2026-05-25"}, {"text", "standup at 10am"}});
  const std::string old_id = stored()[0]["id"];
  auto r = json_of(s->client().Patch("/reminders/" + old_id,
                                     ordered_json{{"length", "30 min"}, {"remind", "15 min before"}}.dump(),
                                     "application/json"));
  EXPECT_EQ(r["kind"], "reminder");
  EXPECT_EQ(r["text"], "standup");
  EXPECT_EQ(r["when"], "2026-05-25T09:45");
  EXPECT_EQ(r["status"], "reminder set \u2014 standup \u00b7 in 23h 45m (9:45 AM)");
  auto recs = stored();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_NE(recs[0]["id"], old_id);
  EXPECT_EQ(recs[0]["when"], "2026-05-25T09:45");
  EXPECT_EQ(recs[0]["end_when"], "2026-05-25T10:15");

  // New text, date and time; daily switched on; an empty length drops the end.
  const std::string id2 = recs[0]["id"];
  // The second patch targets the replacement id, since the first edit retired old_id.
  r = json_of(s->client().Patch("/reminders/" + id2,
                                ordered_json{{"text", " review "}, {"date", "2026-05-27"}, {"time", "2pm"},
                                             {"length", ""}, {"daily", true}}
                                    .dump(),
                                "application/json"));
  EXPECT_EQ(r["when"], "2026-05-27T14:00");
  recs = stored();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0]["text"], "review");
  EXPECT_EQ(recs[0]["recur"], "daily");
  EXPECT_FALSE(recs[0].contains("end_when"));
}

// A second delete of the same id is not an error. It answers 200 with canceled false and
// already_gone true, and the store is left as an empty array.
TEST_F(DayRoutes, DeleteCancelsOnceAndThenReportsAlreadyGone) {
  post_json("/day/add", {{"date", "2026-05-24"}, {"text", "nap at 3pm"}});
  const std::string id = stored()[0]["id"];
  auto first = json_of(s->client().Delete("/reminders/" + id));
  EXPECT_EQ(first, (ordered_json{{"id", id}, {"canceled", true}}));
  auto again = s->client().Delete("/reminders/" + id);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  EXPECT_EQ(json_of(again), (ordered_json{{"id", id}, {"canceled", false}, {"already_gone", true}}));
  EXPECT_EQ(read_file(s->data_dir() / "reminders.json"), "[]");
  EXPECT_NE(activity().find("reminder canceled \u00b7 nap\n"), std::string::npos);
}

// Trailing spaces on the posted raw line are ignored when matching, and of two equal lines only
// the first is removed.
TEST_F(DayRoutes, TaskDeleteRemovesTheFirstMatchingLineOnly) {
  write_file(s->vault() / "Dailies" / "2026-05-24.md", "- [x] Xmas cards\n- [ ] a\n- [x] Xmas cards\n");
  auto r = post_json("/day/task/delete", {{"date", "2026-05-24"}, {"raw", "- [x] Xmas cards  "}});
  EXPECT_EQ(r, (ordered_json{{"ok", true}, {"path", "Dailies/2026-05-24.md"}, {"removed", true}}));
  EXPECT_EQ(daily("2026-05-24"), "- [ ] a\n- [x] Xmas cards\n");
  EXPECT_NE(activity().find("task removed \u00b7 Xmas cards\n"), std::string::npos);

  struct Case {
    const char *name;
    const char *date, *raw;
  } cases[] = {
      {"no such line", "2026-05-24", "- [ ] zzz"},
      {"missing daily", "2026-05-20", "- [ ] a"},
      {"empty line is no task", "2026-05-24", ""},
  };
  // Each of these refusals is soft: ok stays true, removed is false, and the note is unchanged.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    r = post_json("/day/task/delete", {{"date", c.date}, {"raw", c.raw}});
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["removed"], false);
  }
  EXPECT_EQ(daily("2026-05-24"), "- [ ] a\n- [x] Xmas cards\n");
}

// Rows run in order against one file, and each sees the edits of the rows before it. The first row
// checks the first bank line, so the "already" row matches it and changes nothing. The fourth
// row's open line can then only be the second copy. "Buy paper", unchecked in row two, no longer
// exists with [x], which gives 409.
TEST_F(DayRoutes, TaskToggleChecksThatLineOfAnyDayBothWays) {
  // Another day than today, a CR LF line, the same task twice, and prose that looks like a task.
  const std::string before =
      "created : 05/20/2026 9:00am\ntags : \n\n- [ ] call the bank \u23f0 2026-05-20 3:00 PM\r\n"
      "- [x] Buy paper\n- [ ] call the bank \u23f0 2026-05-20 3:00 PM\nnotes [ ] here\n";
  write_file(s->vault() / "Dailies" / "2026-05-20.md", before);
  const std::string bank = "- [ ] call the bank \u23f0 2026-05-20 3:00 PM";
  const std::string bank_done = "- [x] call the bank \u23f0 2026-05-20 3:00 PM";
  struct Case {
    const char *name;
    ordered_json body;
    int status;
    ordered_json reply;  // the whole reply, or only its "detail"
  } cases[] = {
      {"check an open task", {{"date", "2026-05-20"}, {"raw", bank}, {"done", true}}, 200,
       {{"ok", true}, {"raw", bank_done}}},
      {"uncheck a done one", {{"date", "2026-05-20"}, {"raw", "- [x] Buy paper"}, {"done", false}}, 200,
       {{"ok", true}, {"raw", "- [ ] Buy paper"}}},
      {"already in that state", {{"date", "2026-05-20"}, {"raw", bank_done}, {"done", true}}, 200,
       {{"ok", true}, {"raw", bank_done}}},
      {"the second copy is the first open one now", {{"date", "2026-05-20"}, {"raw", bank}, {"done", true}}, 200,
       {{"ok", true}, {"raw", bank_done}}},
      {"no such line any more", {{"date", "2026-05-20"}, {"raw", "- [x] Buy paper"}, {"done", false}}, 409,
       "that task line is not in the daily note any more"},
      {"a day without a daily", {{"date", "2026-05-21"}, {"raw", bank}, {"done", true}}, 404,
       "no daily note for 2026-05-21"},
      {"an impossible date", {{"date", "2026-02-30"}, {"raw", bank}, {"done", true}}, 400, "bad date: '2026-02-30'"},
      {"not a date", {{"date", "../../etc/x"}, {"raw", bank}, {"done", true}}, 400, "bad date: '../../etc/x'"},
      {"a date with a time", {{"date", "2026-05-20T10:00"}, {"raw", bank}, {"done", true}}, 400,
       "bad date: '2026-05-20T10:00'"},
      {"a line that is no task", {{"date", "2026-05-20"}, {"raw", "notes [ ] here"}, {"done", true}}, 400,
       "not a task line: 'notes [ ] here'"},
      {"done missing", {{"date", "2026-05-20"}, {"raw", bank}}, 422, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto res = post("/day/task/toggle", c.body);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status) << res->body;
    // A 200 compares the whole reply. Other rows check only the detail, and a null reply checks
    // the status alone.
    if (c.status == 200) {
      EXPECT_EQ(json_of(res), c.reply);
    } else if (!c.reply.is_null()) {
      EXPECT_EQ(json_of(res)["detail"], c.reply);
    }
  }
  // Only the state characters changed; line ends and every other byte are as they were.
  EXPECT_EQ(daily("2026-05-20"),
            "created : 05/20/2026 9:00am\ntags : \n\n- [x] call the bank \u23f0 2026-05-20 3:00 PM\r\n"
            "- [ ] Buy paper\n- [x] call the bank \u23f0 2026-05-20 3:00 PM\nnotes [ ] here\n");
  EXPECT_NE(activity().find("task completed \u00b7 call the bank  (in Dailies/2026-05-20.md)\n"), std::string::npos);
  EXPECT_NE(activity().find("task reopened \u00b7 Buy paper  (in Dailies/2026-05-20.md)\n"), std::string::npos);
  // The note's history records the toggles with source "day".
  const auto history = get_json("/note/history?path=Dailies/2026-05-20.md")["versions"];
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history[0]["source"], "day");
  // Nothing of it went through the assistant.
  EXPECT_FALSE(fs::exists(s->vault() / "System" / "ChatLog"));

  // The upcoming list hands out the line of each task, for the calendar's checkbox.
  write_file(s->vault() / "Dailies" / "2026-05-24.md", "- [ ] today's task\n");
  // Only the 24th's task is listed. The 20th's still-open "Buy paper" lies before today and is not
  // walked.
  const auto items = get_json("/upcoming")["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["raw"], "- [ ] today's task");
}

// 5pm less 15 minutes fires at 16:45, which is 6h 45m 30s after 09:59:30 and is shown as "in 6h
// 45m". The task line leaves the note once the reminder is stored.
TEST_F(DayRoutes, TaskRemindMakesOneReminderInOneStep) {
  write_file(s->vault() / "Dailies" / "2026-05-24.md", "- [ ] water plants\n- [ ] other\n");
  auto r = post_json("/day/task/remind",
                     {{"date", "2026-05-24"}, {"raw", "- [ ] water plants"}, {"time", "5pm"}, {"remind", "15 min before"}});
  EXPECT_EQ(r, (ordered_json{{"kind", "reminder"},
                             {"status", "reminder set \u2014 water plants \u00b7 in 6h 45m (4:45 PM)"},
                             {"text", "water plants"},
                             {"when", "2026-05-24T16:45"}}));
  EXPECT_EQ(daily("2026-05-24"), "- [ ] other\n");
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0]["text"], "water plants");

  struct Case {
    const char *name;
    ordered_json body;
    int status;
    const char *detail;
  } cases[] = {
      {"the line is gone", {{"date", "2026-05-24"}, {"raw", "- [ ] water plants"}, {"time", "6pm"}}, 409,
       "that task line is not in the daily note any more"},
      {"a day without a daily", {{"date", "2026-05-25"}, {"raw", "- [ ] other"}, {"time", "6pm"}}, 404,
       "no daily note for 2026-05-25"},
      {"a time that has passed", {{"date", "2026-05-24"}, {"raw", "- [ ] other"}, {"time", "9am"}}, 400,
       "that time has already passed"},
      {"no time", {{"date", "2026-05-24"}, {"raw", "- [ ] other"}, {"daily", true}}, 400, "bad time: ''"},
      {"a bad date", {{"date", "May 24"}, {"raw", "- [ ] other"}, {"time", "6pm"}}, 400, "bad date: 'May 24'"},
  };
  // The line already moved out gives 409 and a missing note gives 404. A past time, a missing time
  // (even with daily) or a bad date gives 400.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto res = post("/day/task/remind", c.body);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status) << res->body;
    EXPECT_EQ(json_of(res)["detail"], c.detail);
  }
  // None of the refusals stored a reminder or touched the note.
  EXPECT_EQ(stored().size(), 1u);
  EXPECT_EQ(daily("2026-05-24"), "- [ ] other\n");

  // A daily reminder may start at a time already passed today.
  r = post_json("/day/task/remind", {{"date", "2026-05-24"}, {"raw", "- [ ] other"}, {"time", "9am"}, {"daily", true}});
  // With daily set, a passed time is kept as given, and moving the last line out leaves the note
  // empty.
  EXPECT_EQ(r["when"], "2026-05-24T09:00");
  EXPECT_EQ(daily("2026-05-24"), "");
  ASSERT_EQ(stored().size(), 2u);
  EXPECT_EQ(stored()[1]["recur"], "daily");
}

// The store is rewritten with one valid record and one whose when cannot be read. A folder is
// created where the 23rd's daily note would go.
TEST_F(DayRoutes, RefusalsNameTheProblem) {
  post_json("/day/add", {{"date", "2026-05-25"}, {"text", "x at 9am"}});
  const std::string id = stored()[0]["id"];
  write_file(s->data_dir() / "reminders.json",
             R"([{"id": ")" + id + R"(", "when": "2026-05-25T09:00", "text": "x"},
{"id": "badwhen1", "when": "whenever", "text": "y"}])");
  fs::create_directories(s->vault() / "Dailies" / "2026-05-23.md");
  const std::string rid = "/reminders/" + id;
  struct Case {
    const char *name;
    const char *method;
    std::string path;
    ordered_json body;
    int status;
    const char *detail;  // nullptr: check the status only
  } cases[] = {
      {"day: impossible date", "GET", "/day?date=2026-02-30", nullptr, 400, "bad date: '2026-02-30'"},
      {"day: not a date", "GET", "/day?date=tomorrow", nullptr, 400, "bad date: 'tomorrow'"},
      {"add: blank text", "POST", "/day/add", {{"date", "2026-05-24"}, {"text", "   "}}, 400, "empty text"},
      {"add: bad date", "POST", "/day/add", {{"date", "24.05.2026"}, {"text", "x"}}, 400, "bad date: '24.05.2026'"},
      {"add: missing text", "POST", "/day/add", {{"date", "2026-05-24"}}, 422, nullptr},
      {"add: daily not a boolean", "POST", "/day/add", {{"date", "2026-05-24"}, {"text", "x"}, {"daily", "yes"}}, 422,
       nullptr},
      {"patch: unknown id", "PATCH", "/reminders/nope", ordered_json::object(), 404, "no reminder nope"},
      {"patch: blank text", "PATCH", rid, {{"text", " "}}, 400, "empty text"},
      {"patch: bad date", "PATCH", rid, {{"date", "2026-13-01"}, {"time", "9am"}}, 400, "bad date: '2026-13-01'"},
      {"patch: bad time", "PATCH", rid, {{"date", "2026-05-26"}, {"time", "25:00"}}, 400, "bad time: '25:00'"},
      {"patch: stored when unreadable", "PATCH", "/reminders/badwhen1", ordered_json::object(), 500,
       "record missing when"},
      {"task delete: leaves the vault", "POST", "/day/task/delete", {{"date", "../../etc/x"}, {"raw", "- [ ] a"}}, 400,
       nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto cli = s->client();
    // Only GET, POST and PATCH rows exist, so every other method falls through to PATCH.
    httplib::Result res = std::string(c.method) == "GET"    ? cli.Get(c.path)
                          : std::string(c.method) == "POST" ? cli.Post(c.path, c.body.dump(), "application/json")
                                                            : cli.Patch(c.path, c.body.dump(), "application/json");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status) << res->body;
    if (c.detail) {
      EXPECT_EQ(json_of(res)["detail"], c.detail);
    }
  }
  // The task cannot be added where a folder stands.
  auto res = post("/day/add", {{"date", "2026-05-23"}, {"text", "x"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  // rfind from position 0 is a prefix check; only the start of the message is fixed.
  EXPECT_EQ(std::string(json_of(res)["detail"]).rfind("couldn't add: ", 0), 0u) << res->body;
  // Nothing was lost on the way.
  auto recs = stored();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0]["id"], id);
  EXPECT_EQ(recs[0]["when"], "2026-05-25T09:00");
}
