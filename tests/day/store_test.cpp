/*
 * Tests the reminders store against its JSON file under the app root. Each test points the app
 * root at a fresh temporary folder, so data/reminders.json starts absent. Tests either seed that
 * file directly with write_file or build it through rem::add. They then check both what the
 * store's queries return and the exact text left on disk, since every call reads the whole file
 * and writes it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "server/day/reminders.h"
#include "server/frame/app_paths.h"
#include "tests/support/temp_dir.h"

namespace day = ossel::day;
namespace rem = ossel::day::reminders;
namespace fs = std::filesystem;
using ossel::test::read_file;
using ossel::test::temp_dir;
using ossel::test::write_file;

namespace {

// value() throws std::bad_optional_access on a string parse_iso_local rejects, so a mistyped time
// fails the test instead of yielding some default moment.
day::local_dt at(const char *iso) { return day::parse_iso_local(iso).value(); }

std::vector<std::string> texts(const std::vector<rem::timed> &list) {
  std::vector<std::string> out;
  for (const auto &t : list) out.push_back(t.rec.text.value_or("<none>"));
  return out;
}

}  // namespace

class ReminderStore : public ::testing::Test {
 protected:
  // Runs before every test so each store file lives in its own temporary folder; file() builds the
  // same data/reminders.json path to read it back.
  void SetUp() override { ossel::frame::set_app_root(tmp.path()); }
  fs::path file() const { return tmp / "data" / "reminders.json"; }
  std::string text() const { return read_file(file()); }
  temp_dir tmp;
};

TEST_F(ReminderStore, FileFormIsIndentedAsciiInMemberOrder) {
  // The seconds are dropped on disk (08:45:30 is written as 08:45), and members come out as id,
  // when, text, recur, end_when with two-space indents.
  const auto r = rem::add(at("2026-05-24T08:45:30"), "stretch", "daily", at("2026-05-24T09:30"));
  EXPECT_EQ(r.id.size(), 8u);
  // The id must be eight lowercase hexadecimal digits.
  EXPECT_TRUE(std::all_of(r.id.begin(), r.id.end(), [](char c) { return std::isxdigit(c) && !std::isupper(c); }));
  EXPECT_EQ(text(), "[\n  {\n    \"id\": \"" + r.id +
                        "\",\n    \"when\": \"2026-05-24T08:45\",\n    \"text\": \"stretch\",\n"
                        "    \"recur\": \"daily\",\n    \"end_when\": \"2026-05-24T09:30\"\n  }\n]");
  rem::remove(r.id);
  // Removing the last record leaves the file holding an empty array rather than deleting it.
  EXPECT_EQ(text(), "[]");
}

TEST_F(ReminderStore, SecondsAndFractionsAreCutNotRounded) {
  // 09:30:59.9 is stored as 09:30, not 09:31; unset recur and end_when are left out of the file
  // entirely, not written as null.
  const auto r = rem::add(at("2026-05-24T09:30:59.9"), "x");
  EXPECT_EQ(r.when, "2026-05-24T09:30");
  EXPECT_FALSE(r.recur);
  EXPECT_FALSE(r.end_when);
  EXPECT_EQ(text().find("recur"), std::string::npos);
}

TEST_F(ReminderStore, AccentsAndEmojiAreEscapedAndReadBack) {
  // The cake emoji lies outside the basic plane, so it must appear as a UTF-16 surrogate pair,
  // while the accented letters take single escapes.
  const std::string original = "caf\u00e9 with Zo\u00eb \U0001F382";
  const auto r = rem::add(at("2026-05-24T09:00"), original);
  const auto raw = text();
  EXPECT_TRUE(std::all_of(raw.begin(), raw.end(), [](unsigned char c) { return c < 0x80; }));
  EXPECT_NE(raw.find("caf\\u00e9 with Zo\\u00eb \\ud83c\\udf82"), std::string::npos) << raw;
  EXPECT_EQ(rem::get(r.id)->text, original);
}

TEST_F(ReminderStore, UnreadableFilesCountAsEmptyAndAreKeptAside) {
  struct Case {
    const char *name;
    const char *content;
    bool kept_aside;
  } cases[] = {
      {"not JSON", "[{\"id\": \"aaaa", true},
      {"object at the top", "{}", true},
      {"empty file", "", false},
  };
  // Each case starts from an empty data folder. Content that is not a JSON array reads as no
  // reminders, and the next add keeps the old bytes in a reminders.json.bad-* file. An empty file
  // counts as empty with nothing set aside.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp / "data");
    fs::create_directories(tmp / "data");
    write_file(file(), c.content);
    EXPECT_TRUE(rem::all_pending(at("2000-01-01T00:00")).empty());
    const auto r = rem::add(at("2026-05-24T09:00"), "new");
    auto stored = nlohmann::json::parse(text());
    ASSERT_TRUE(stored.is_array());
    EXPECT_EQ(stored.size(), 1u);
    std::vector<fs::path> aside;
    for (const auto &e : fs::directory_iterator(tmp / "data"))
      if (e.path().filename().string().rfind("reminders.json.bad-", 0) == 0) aside.push_back(e.path());
    ASSERT_EQ(aside.size(), c.kept_aside ? 1u : 0u);
    if (c.kept_aside) {
      EXPECT_EQ(read_file(aside[0]), c.content);
    }
  }
}

TEST_F(ReminderStore, InvalidUtf8IsAnErrorAndTheFileIsLeftAlone) {
  // A byte that is not valid UTF-8 inside a string makes add throw, and unlike unparsable content
  // the file is neither replaced nor moved aside.
  write_file(file(), "[{\"id\": \"a\", \"when\": \"2026-05-24T09:00\", \"text\": \"\xff\"}]");
  EXPECT_ANY_THROW(rem::add(at("2026-05-24T09:00"), "new"));
  EXPECT_EQ(text(), "[{\"id\": \"a\", \"when\": \"2026-05-24T09:00\", \"text\": \"\xff\"}]");
}

// A record's expiry is its end_when, or its when without one. It is pending while now is before
// that and past due from it on, so at 09:00 "no length" has moved to past while "meeting" stays
// pending until 09:30.
TEST_F(ReminderStore, PendingAndPastDueMeetAtTheExpiry) {
  const auto r = rem::add(at("2026-05-24T09:00"), "meeting", std::nullopt, at("2026-05-24T09:30"));
  rem::add(at("2026-05-24T09:00"), "no length");
  struct Case {
    const char *now;
    std::vector<std::string> pending, past;
  } cases[] = {
      {"2026-05-24T08:59", {"meeting", "no length"}, {}},
      {"2026-05-24T09:00", {"meeting"}, {"no length"}},
      {"2026-05-24T09:15", {"meeting"}, {"no length"}},
      {"2026-05-24T09:30", {}, {"meeting", "no length"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(texts(rem::all_pending(at(c.now))), c.pending);
    EXPECT_EQ(texts(rem::past_due(at(c.now))), c.past);
  }
  EXPECT_EQ(rem::expiry(*rem::get(r.id)), at("2026-05-24T09:30"));
}

TEST_F(ReminderStore, RecordsWithoutReadableTimesAreSkippedButKept) {
  write_file(file(), R"([
  {"id": "a", "when": "soon", "text": "bad when"},
  {"id": "b", "when": "2026-05-24T09:00", "text": "bad end", "end_when": "later"},
  {"id": "c", "when": "2026-05-24T10:00", "text": "fine", "extra": [1, 2]},
  "not an object"
])");
  // Entries whose when or end_when cannot be parsed, and the bare string, are left out of time
  // queries. Here find_by_text also lists "bad end" but not "bad when", and expiry of "b" is
  // empty.
  EXPECT_EQ(texts(rem::all_pending(at("2026-05-24T00:00"))), std::vector<std::string>{"fine"});
  EXPECT_EQ(texts(rem::past_due(at("2030-01-01T00:00"))), std::vector<std::string>{"fine"});
  EXPECT_FALSE(rem::expiry(*rem::get("b")));
  EXPECT_EQ(texts(rem::find_by_text("")), (std::vector<std::string>{"bad end", "fine"}));
  // Removing one record writes the other three back as they were, unreadable ones included.
  rem::remove("c");
  auto stored = nlohmann::json::parse(text());
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0]["when"], "soon");
  EXPECT_EQ(stored[2], "not an object");
}

TEST_F(ReminderStore, UpdateWhenKeepsIdAndOldEndWithoutANewOne) {
  const auto r = rem::add(at("2026-05-24T08:45"), "stretch", "daily", at("2026-05-24T09:30"));
  // Without a new end, the old end_when is kept even though it now falls before when; with one,
  // seconds are cut from both.
  EXPECT_TRUE(rem::update_when(r.id, at("2026-05-25T10:00")));
  auto got = rem::get(r.id);
  EXPECT_EQ(got->when, "2026-05-25T10:00");
  EXPECT_EQ(got->end_when, "2026-05-24T09:30");
  EXPECT_TRUE(rem::update_when(r.id, at("2026-05-26T08:45:10"), at("2026-05-26T09:30:50")));
  got = rem::get(r.id);
  EXPECT_EQ(got->when, "2026-05-26T08:45");
  EXPECT_EQ(got->end_when, "2026-05-26T09:30");
  const auto before = text();
  // An unknown id returns false and leaves the file byte for byte as before.
  EXPECT_FALSE(rem::update_when("nope", at("2026-05-27T08:45")));
  EXPECT_EQ(text(), before);
}

TEST_F(ReminderStore, RemoveDropsEveryCopyAndRewritesWhenNothingMatched) {
  write_file(file(), R"([{"id": "dup", "when": "2026-05-24T09:00", "text": "a"},
{"id": "keep", "when": "2026-05-24T09:00", "text": "b"},
{"id": "dup", "when": "2026-05-24T10:00", "text": "c"}])");
  // Every record with the id goes, not just the first.
  rem::remove("dup");
  EXPECT_EQ(texts(rem::find_by_text("")), std::vector<std::string>{"b"});
  const auto before = text();
  const auto mtime = fs::last_write_time(file());
  // The pause lets the file time show that removing a missing id still rewrites the file, with the
  // same content.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  rem::remove("missing");
  EXPECT_EQ(text(), before);
  EXPECT_NE(fs::last_write_time(file()), mtime);
}

TEST_F(ReminderStore, FindByTextIgnoresCaseAndExpiryInFireOrder) {
  rem::add(at("2026-05-24T18:00"), "Call MOM");
  rem::add(at("2020-01-01T09:00"), "call mom (old)");
  rem::add(at("2026-05-24T18:00"), "call mom again");
  rem::add(at("2026-05-24T07:00"), "gym");
  // The query is trimmed and matched without case, and results come in fire order. The two 18:00
  // reminders keep their insertion order, and expiry is ignored, so the 2020 one leads.
  // all_pending drops it, since it is long past.
  EXPECT_EQ(texts(rem::find_by_text("  call mom ")),
            (std::vector<std::string>{"call mom (old)", "Call MOM", "call mom again"}));
  EXPECT_EQ(texts(rem::find_by_text("")).size(), 4u);
  EXPECT_EQ(texts(rem::all_pending(at("2026-05-24T00:00"))),
            (std::vector<std::string>{"gym", "Call MOM", "call mom again"}));
}

// Eight threads each add ten records and remove the odd ones, leaving 40. Each call rewrites the
// whole file, so an overlapping write that lost another's change would show as a lower count.
TEST_F(ReminderStore, OverlappingWritersLoseNothing) {
  constexpr int kThreads = 8, kEach = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        const auto r = rem::add(at("2026-05-24T09:00"), "t" + std::to_string(t) + "-" + std::to_string(i));
        if (i % 2) rem::remove(r.id);
      }
    });
  for (auto &th : threads) th.join();
  EXPECT_EQ(rem::find_by_text("").size(), static_cast<std::size_t>(kThreads * kEach / 2));
  // Only the store file may remain: no temporary or set-aside files.
  for (const auto &e : fs::directory_iterator(tmp / "data"))
    EXPECT_EQ(e.path().filename(), "reminders.json") << "left behind: " << e.path();
}
