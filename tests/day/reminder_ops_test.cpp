// Editing a reminder: where a new length is counted from, what stays, and the refusal of a record
// without a fire time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "server/day/reminder_ops.h"
#include "server/day/reminders.h"
#include "server/day/scheduler.h"
#include "server/frame/app_paths.h"
#include "server/frame/domain_error.h"
#include "tests/support/temp_dir.h"

namespace day = ossel::day;
namespace rem = ossel::day::reminders;
using ossel::test::temp_dir;

namespace {

// value() throws std::bad_optional_access on an unparsable string, so a bad fixture stops the test
// at once.
day::local_dt at(const char *iso) { return day::parse_iso_local(iso).value(); }

// Each test gets app and vault roots inside its own temporary directory. TearDown disarms any
// timer left for a stored reminder, so none outlives the test.
class ReminderEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    ossel::frame::set_app_root(tmp.path() / "app");
    ossel::frame::set_vault_root(tmp.path() / "vault");
    std::filesystem::create_directories(tmp.path() / "vault");
  }
  void TearDown() override {
    // An empty search text lists every record, which the later tests also rely on.
    for (const auto &t : rem::find_by_text("")) day::cancel_scheduled(t.rec.id);
  }
  temp_dir tmp;
};

}  // namespace

// The first two rows, traced: asked 10:00 with 15 min before fires at 09:45. Counted from the fire
// time, 30 min ends at 10:15; counted from the clock time, it ends at 10:30. Without a length, the
// stored end of 12:00 is kept, and a length that fails to parse leaves no end at all.
TEST_F(ReminderEdit, EndIsCountedFromTheChosenBase) {
  const auto now = at("2030-03-04T08:00");
  struct Case {
    const char *name;
    day::end_from base;
    std::optional<std::string> length, remind;
    const char *old_end;  // the stored end of the record before the edit, "" for none
    const char *fire, *end;  // expected; "" for no end
  } cases[] = {
      {"fire-time base counts after the remind offset", day::end_from::FIRE_TIME, "30 min", "15 min before", "",
       "2030-03-04T09:45", "2030-03-04T10:15"},
      {"clock-time base counts from the asked time", day::end_from::CLOCK_TIME, "30 min", "15 min before", "",
       "2030-03-04T09:45", "2030-03-04T10:30"},
      {"same either way without an offset", day::end_from::CLOCK_TIME, "1 hour", std::nullopt, "",
       "2030-03-04T10:00", "2030-03-04T11:00"},
      {"no length keeps the stored end", day::end_from::FIRE_TIME, std::nullopt, "5 min before", "2030-03-04T12:00",
       "2030-03-04T09:55", "2030-03-04T12:00"},
      {"a length that does not parse drops the end", day::end_from::FIRE_TIME, "soon", std::nullopt,
       "2030-03-04T12:00", "2030-03-04T10:00", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each row adds its own record at 07:00 and removes the replacement at the end, so the search
    // below sees exactly one.
    const auto old = rem::add(at("2030-03-04T07:00"), "stretch", std::nullopt,
                              *c.old_end ? std::optional(at(c.old_end)) : std::nullopt);
    day::reminder_change change;
    change.text = "stretch";
    change.when = at("2030-03-04T10:00");
    change.length = c.length;
    change.remind = c.remind;
    change.end_base = c.base;
    const auto edited = day::edit_reminder(old, change, now);
    EXPECT_EQ(day::fmt_minute(edited.when), c.fire);
    const auto stored = rem::find_by_text("stretch");
    ASSERT_EQ(stored.size(), 1u);  // the old record is gone
    // The edit stores a replacement under a new id instead of changing the record in place.
    EXPECT_NE(stored[0].rec.id, old.id);
    EXPECT_EQ(stored[0].rec.when.value_or(""), c.fire);
    EXPECT_EQ(stored[0].rec.end_when.value_or(""), c.end);
    day::cancel_scheduled(stored[0].rec.id);
    rem::remove(stored[0].rec.id);
  }
}

// A change holding only new text keeps the old record's fire time and daily repeat. The old id's
// timer is gone, and the new id is armed at the same minute.
TEST_F(ReminderEdit, KeptTimeAndRepeatComeFromTheRecordAndOnlyTheNewOneIsArmed) {
  const auto now = day::now_local();
  const auto fire = day::floor_minute(now + std::chrono::hours(2));
  const auto old = rem::add(fire, "call mom", std::string("daily"));
  day::arm_timer(old.id, fire, "fire", "call mom");
  day::reminder_change change;
  change.text = "call dad";
  const auto edited = day::edit_reminder(old, change, now);
  EXPECT_EQ(edited.when, fire);
  const auto stored = rem::find_by_text("");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].rec.text.value_or(""), "call dad");
  EXPECT_EQ(stored[0].rec.recur.value_or(""), "daily");
  EXPECT_EQ(day::armed_at(stored[0].rec.id), fire);
  EXPECT_FALSE(day::armed_at(old.id).has_value());

  // Leaving daily unset kept the repeat; setting it to false clears it.
  change.daily = false;
  day::edit_reminder(stored[0].rec, change, now);
  EXPECT_FALSE(rem::find_by_text("").at(0).rec.recur.has_value());
}

// A record with no fire time makes edit_reminder throw a FAILED domain_error. Nothing ends up
// stored, since the broken record was never added.
TEST_F(ReminderEdit, RecordWithoutFireTimeIsAFailureAndStaysAsItWas) {
  rem::reminder broken;
  broken.id = "nowhen";
  broken.text = "x";
  day::reminder_change change;
  change.text = "x";
  try {
    day::edit_reminder(broken, change, at("2030-03-05T08:00"));
    ADD_FAILURE() << "no error";
  } catch (const ossel::frame::domain_error &e) {
    EXPECT_EQ(e.fault, ossel::frame::fault_kind::FAILED);
    EXPECT_STREQ(e.what(), "record missing when");
  }
  EXPECT_TRUE(rem::find_by_text("").empty());
}
