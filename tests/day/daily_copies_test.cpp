// Both devices made the day's daily note: the day view shows both devices' tasks and says once
// which copies it merged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/day/day_support.h"

using ossel::test::json_of;
using ossel::test::sidecar;
using ossel::test::write_file;
using json = nlohmann::ordered_json;

namespace {

// Two copies of one day's daily note exist, the second named as a sync-conflict copy. One GET /day
// merges the copy's tasks into the main note, moves the copy to the trash and lists it once in
// merged_copies; a second GET lists nothing, because the copy is gone.
TEST(DailyCopies, TheDayViewMergesThemAndSaysSoOnce) {
  sidecar s;
  const std::string copy = "Dailies/2026-05-24.sync-conflict-20260524-091500-PHONE12.md";
  write_file(s.vault() / "Dailies/2026-05-24.md", "created : a\ntags : \n\n- [ ] laptop task\n");
  write_file(s.vault() / copy, "created : b\ntags : \n\n- [ ] phone task\n");
  auto cli = s.client();
  const auto day = json_of(cli.Get("/day?date=2026-05-24"));
  EXPECT_EQ(day["merged_copies"], json::array({copy}));
  std::vector<std::string> tasks;
  for (const auto &t : day["tasks"]) tasks.push_back(t["text"]);
  // The tasks are sorted first, since only which tasks appear is checked, not their order.
  std::sort(tasks.begin(), tasks.end());
  EXPECT_EQ(tasks, (std::vector<std::string>{"laptop task", "phone task"}));
  // The merged note keeps the main copy's header ("created : a") and appends the copy's task below
  // its own.
  EXPECT_EQ(ossel::test::read_file(s.vault() / "Dailies/2026-05-24.md"),
            "created : a\ntags : \n\n- [ ] laptop task\n- [ ] phone task\n");
  EXPECT_FALSE(std::filesystem::exists(s.vault() / copy));
  const auto trash = json_of(cli.Get("/trash"))["items"];
  ASSERT_EQ(trash.size(), 1u);
  EXPECT_EQ(trash[0]["path"], copy);
  // The second read of the same day finds no copy left, so merged_copies is empty.
  EXPECT_EQ(json_of(cli.Get("/day?date=2026-05-24"))["merged_copies"], json::array());
}

}  // namespace
