// Fired reminders stay on their day, marked done, read back from the day's activity log.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "server/day/fired.h"
#include "tests/day/day_support.h"

namespace fs = std::filesystem;
namespace day = ossel::day;
using nlohmann::ordered_json;
using ossel::test::fake_clock;
using ossel::test::faked_options;
using ossel::test::json_of;
using ossel::test::sidecar;
using ossel::test::temp_dir;
using ossel::test::write_file;

// Only lines dated the asked day whose second field is "reminder fired" and whose text is not
// empty come back, in log order. The set line, the 23rd's line, the blank-text line and the
// garbage line are dropped. The text is everything after the third field, so "lunch · with Sam"
// keeps its inner separator, and the CR of the CRLF line is not part of it. Twelve-hour times map
// to 24-hour minutes: 12:00 AM becomes 00:00, 12:30 PM stays 12:30, and 11:59 PM becomes 23:59.
TEST(FiredReminders, ReadFromTheActivityLog) {
  const auto d = day::local_date(std::chrono::year(2026) / 5 / 24);
  const std::string log =
      "2026-05-24 9:05 AM \u00b7 reminder set \u00b7 tea at 10\n"
      "2026-05-24 12:00 AM \u00b7 reminder fired \u00b7 midnight\n"
      "2026-05-24 12:30 PM \u00b7 reminder fired \u00b7 lunch \u00b7 with Sam\r\n"
      "2026-05-24 11:59 PM \u00b7 reminder fired \u00b7 late\n"
      "2026-05-23 8:00 AM \u00b7 reminder fired \u00b7 other day\n"
      "2026-05-24 8:00 AM \u00b7 reminder fired \u00b7 \n"
      "garbage line\n";
  std::vector<std::pair<std::string, std::string>> got;
  // fmt_minute reduces each time to its minute form, so the results compare as plain strings.
  for (const auto &f : day::parse_fired(log, d)) got.emplace_back(day::fmt_minute(f.when), f.text);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"2026-05-24T00:00", "midnight"},
      {"2026-05-24T12:30", "lunch \u00b7 with Sam"},
      {"2026-05-24T23:59", "late"},
  };
  EXPECT_EQ(got, want);
}

// The clock sits at 09:59:30. The fired list holds only "tea", as kind "reminder" with done set,
// while "walk" appears under "reminders" alone.
TEST(FiredReminders, DayListsThemAsDoneBesideThePendingOnes) {
  temp_dir clk;
  fake_clock clock{clk / "clock"};
  clock.set("2026-05-24T09:59:30");
  sidecar s(faked_options(clk / "clock"));
  auto cli = s.client();
  // A reminder with a length that fired at 09:58 is still pending until its end, so it is listed once.
  write_file(s.data_dir() / "reminders.json",
             R"([{"id": "r1", "when": "2026-05-24T09:58", "end_when": "2026-05-24T10:28", "text": "walk"}])");
  write_file(s.vault() / "System" / "Activity" / "2026-05-24.md",
             "2026-05-24 8:00 AM \u00b7 reminder fired \u00b7 tea\n"
             "2026-05-24 9:58 AM \u00b7 reminder fired \u00b7 walk\n");
  const auto d = json_of(cli.Get("/day?date=2026-05-24"));
  EXPECT_EQ(d["fired"], ordered_json::parse(R"([{"kind": "reminder", "text": "tea", "when": "2026-05-24T08:00", "done": true}])"));
  ASSERT_EQ(d["reminders"].size(), 1u);
  EXPECT_EQ(d["reminders"][0]["text"], "walk");
  // The 25th has no activity file, so its fired list is an empty array rather than a missing
  // field.
  EXPECT_EQ(json_of(cli.Get("/day?date=2026-05-25"))["fired"], ordered_json::array());
}
