// The activity log of a vault several devices sync: each device writes its own file of the day,
// and reading the day merges them in time order.
#include <gtest/gtest.h>

#include <filesystem>

#include "server/vault/activity_merge.h"
#include "server/vault/device_id.h"
#include "server/vault/logs.h"
#include "tests/vault/vault_fixture.h"

namespace vault = ossel::vault;

namespace {

class ActivityDevices : public ossel::test::vault_test {};

TEST_F(ActivityDevices, EachDeviceWritesItsOwnFileAndReadsMergeThem) {
  const std::string id = vault::device_id();
  EXPECT_EQ(id.size(), 8u);
  EXPECT_EQ(vault::device_id(), id);  // kept: the same id every time
  // The id is stored in the data folder with a trailing newline, and later calls return the stored
  // value.
  EXPECT_EQ(ossel::test::read_file(ossel::frame::data_dir() / "device-id"), id + "\n");

  // A file whose name carries a device-style suffix stands for another device's log of the same
  // day. Its 9:15 AM and 1:05 PM lines fall on either side of the two lines logged below, so the
  // merge has to interleave them.
  note("System/Activity/2026-05-24.0123abcd.md",
       "2026-05-24 9:15 AM \u00b7 note created \u00b7 phone.md\n"
       "2026-05-24 1:05 PM \u00b7 note edited \u00b7 phone.md\n");
  // A suffix that is not an eight-character id ("notes") is left out of the merged day, as the
  // expected text below shows.
  note("System/Activity/2026-05-24.notes.md", "not a device's file\n");
  // log_activity writes only this device's file for the day; the plain dated file must not appear.
  vault::log_activity("note created", "laptop.md", {2026, 5, 24, 10, 0, 0});
  vault::log_activity("note edited", "laptop.md", {2026, 5, 24, 12, 30, 0});
  EXPECT_EQ(text_of("System/Activity/2026-05-24." + id + ".md"),
            "2026-05-24 10:00 AM \u00b7 note created \u00b7 laptop.md\n"
            "2026-05-24 12:30 PM \u00b7 note edited \u00b7 laptop.md\n");
  EXPECT_FALSE(has("System/Activity/2026-05-24.md"));
  // The order goes by clock time across files: 9:15 AM, 10:00 AM, 12:30 PM, 1:05 PM. So 1:05 PM
  // follows 12:30 PM even though 1 is the smaller hour number.
  EXPECT_EQ(vault::load_activity_for_date("2026-05-24"),
            "2026-05-24 9:15 AM \u00b7 note created \u00b7 phone.md\n"
            "2026-05-24 10:00 AM \u00b7 note created \u00b7 laptop.md\n"
            "2026-05-24 12:30 PM \u00b7 note edited \u00b7 laptop.md\n"
            "2026-05-24 1:05 PM \u00b7 note edited \u00b7 phone.md\n");
}

// The cases pin down the sort key: a twelve-hour time where 12 AM comes before 1 AM and 12 PM
// before 1 PM. They also show that lines from earlier texts win ties, and that an untimed line
// moves together with the timed line above it.
TEST(ActivityMerge, LinesComeInTimeOrder) {
  struct Case {
    const char *name;
    std::vector<std::string> texts;
    std::string merged;
  } cases[] = {
      {"one file comes back byte for byte", {"", "2026-05-24 9:15 AM \u00b7 a \u00b7 b", ""},
       "2026-05-24 9:15 AM \u00b7 a \u00b7 b"},
      {"nothing", {"", ""}, ""},
      {"the twelve-hour clock",
       {"2026-05-24 12:05 AM \u00b7 midnight\n2026-05-24 12:00 PM \u00b7 noon\n",
        "2026-05-24 1:00 AM \u00b7 night\n2026-05-24 11:59 AM \u00b7 morning\n2026-05-24 1:00 PM \u00b7 day\n"},
       "2026-05-24 12:05 AM \u00b7 midnight\n2026-05-24 1:00 AM \u00b7 night\n2026-05-24 11:59 AM \u00b7 morning\n"
       "2026-05-24 12:00 PM \u00b7 noon\n2026-05-24 1:00 PM \u00b7 day\n"},
      {"the same minute keeps file order",
       {"2026-05-24 9:15 AM \u00b7 first\n", "2026-05-24 9:15 AM \u00b7 second\n"},
       "2026-05-24 9:15 AM \u00b7 first\n2026-05-24 9:15 AM \u00b7 second\n"},
      {"a line without a time stays with the line before it",
       {"2026-05-24 9:00 AM \u00b7 a\nwritten by hand\n", "2026-05-24 8:00 AM \u00b7 b\n"},
       "2026-05-24 8:00 AM \u00b7 b\n2026-05-24 9:00 AM \u00b7 a\nwritten by hand\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vault::merge_activity(c.texts), c.merged);
  }
}

}  // namespace
