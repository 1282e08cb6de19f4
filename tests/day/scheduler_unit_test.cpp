#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "server/day/events.h"
#include "server/day/reminders.h"
#include "server/day/scheduler.h"
#include "server/frame/app_paths.h"
#include "tests/support/temp_dir.h"

namespace day = ossel::day;
namespace rem = ossel::day::reminders;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ossel::test::read_file;
using ossel::test::temp_dir;

namespace {
std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}
}  // namespace

class Scheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    ossel::frame::set_app_root(tmp.path());
    fs::create_directories(tmp / "vault");
    ossel::frame::set_vault_root(tmp / "vault");
  }
  temp_dir tmp;
};

TEST_F(Scheduler, ArmsOnlyWithinThirtyDays) {
  const auto now = day::now_local();
  struct Case {
    const char *name;
    day::local_dt moment;
    bool armed;
  } cases[] = {
      {"an hour ahead", now + 1h, true},
      {"29 days ahead", now + std::chrono::days(29), true},
      {"31 days ahead", now + std::chrono::days(31), false},
      {"in the past", now - 1s, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = std::string("arm-") + c.name;
    day::arm_timer(id, c.moment, "fire", "x");
    EXPECT_EQ(day::armed_at(id).has_value(), c.armed);
    day::cancel_scheduled(id);
    EXPECT_FALSE(day::armed_at(id));
  }
  // An unarmable moment leaves the existing timer as it was; a new one replaces it.
  day::arm_timer("keep", now + 2h, "fire", "x");
  day::arm_timer("keep", now - 1h, "fire", "x");
  day::arm_timer("keep", now + std::chrono::days(40), "fire", "x");
  EXPECT_EQ(day::armed_at("keep"), now + 2h);
  day::arm_timer("keep", now + 3h, "expire", "x");
  EXPECT_EQ(day::armed_at("keep"), now + 3h);
  day::cancel_scheduled("keep");
  day::cancel_scheduled("never armed");
}

TEST_F(Scheduler, OneThreadHoweverManyTimersAreArmed) {
  const auto now = day::now_local();
  day::arm_timer("warm-up", now + 1h, "fire", "x");  // starts the scheduler thread
  const auto before = thread_count();
  for (int i = 0; i < 2000; ++i) day::arm_timer("many-" + std::to_string(i), now + 1h + std::chrono::seconds(i), "fire", "x");
  EXPECT_EQ(thread_count(), before);
  EXPECT_GE(day::armed_count(), 2001u);
  for (int i = 0; i < 2000; ++i) day::cancel_scheduled("many-" + std::to_string(i));
  day::cancel_scheduled("warm-up");
}

TEST_F(Scheduler, FiresInDueOrderThenExpiresOneShots) {
  auto q = day::open_event_stream();
  const auto now = day::now_local();
  const auto a = rem::add(now, "second");
  const auto b = rem::add(now, "first");
  day::arm_timer(a.id, now + 400ms, "fire", "second");
  day::arm_timer(b.id, now + 200ms, "fire", "first");
  std::vector<std::string> seen;
  while (seen.size() < 4) {
    auto e = q->pop(3s);
    ASSERT_TRUE(e) << "only saw " << seen.size() << " events";
    seen.push_back(e->kind + " " + (e->kind == "fire" ? e->text : e->rid == a.id ? "a" : "b"));
  }
  day::close_event_stream(q);
  EXPECT_EQ(seen, (std::vector<std::string>{"fire first", "expire b", "fire second", "expire a"}));
  EXPECT_EQ(read_file(rem::store_path()), "[]");
}

// A cancel racing the daily move-on must leave neither a record nor an armed timer behind.
TEST_F(Scheduler, CancelRacingDailyExpiryNeverResurrects) {
  auto q = day::open_event_stream();
  const auto now = day::now_local();
  std::vector<std::string> ids;
  for (int i = 0; i < 40; ++i) {
    const auto r = rem::add(now - 1min, "daily " + std::to_string(i), "daily");
    ids.push_back(r.id);
    day::arm_timer(r.id, now + std::chrono::milliseconds(5 * i), "expire", "daily");
  }
  // Due after all of them: timers run one at a time in due order, so its expiry proves every
  // earlier one has run or was cancelled. Counted from the clock now, as a slow store may have
  // taken longer than the whole spread.
  const auto last = rem::add(now, "last");
  day::arm_timer(last.id, day::now_local() + 250ms, "expire", "last");
  std::vector<std::thread> cancellers;
  for (int t = 0; t < 4; ++t)
    cancellers.emplace_back([&, t] {
      for (std::size_t i = t; i < ids.size(); i += 4) {
        // Spreads the cancels over the due moments so some land while an expiry runs (a pace, not a wait).
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * (i % 7)));
        day::cancel_scheduled(ids[i]);
        rem::remove(ids[i]);
      }
    });
  for (auto &c : cancellers) c.join();
  for (;;) {
    auto e = q->pop(5s);
    ASSERT_TRUE(e) << "the last timer never expired";
    if (e->kind == "expire" && e->rid == last.id) break;
  }
  day::close_event_stream(q);
  for (const auto &id : ids) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(rem::get(id));
    EXPECT_FALSE(day::armed_at(id));
  }
  auto stored = nlohmann::json::parse(read_file(rem::store_path()));
  EXPECT_TRUE(stored.is_array());
  EXPECT_TRUE(stored.empty());
}

TEST_F(Scheduler, ReplayBufferKeepsTheLastThirtyFirings) {
  for (int i = 0; i < 35; ++i)
    day::broadcast_reminder_event({"fire", "id" + std::to_string(i), "t", "2026-05-24T10:00:00", ""});
  day::broadcast_reminder_event({"expire", "idx", "", "", ""});
  const auto recent = day::recent_events();
  ASSERT_EQ(recent.size(), day::RECENT_EVENTS_MAX);
  EXPECT_EQ(recent.front().rid, "id5");
  EXPECT_EQ(recent.back().rid, "id34");
}
