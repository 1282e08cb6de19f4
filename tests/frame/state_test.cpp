// The state file: read when missing or broken, keys written in order, a broken file kept aside,
// concurrent writers.
#include <gtest/gtest.h>

#include "server/frame/app_paths.h"
#include "server/frame/state.h"
#include "tests/support/temp_dir.h"

namespace frame = ossel::frame;
using ossel::test::read_file;
using ossel::test::temp_dir;
using ossel::test::write_file;

class StateFile : public ::testing::Test {
 protected:
  void SetUp() override { frame::set_app_root(tmp.path()); }
  std::string text() { return read_file(tmp / "data" / "state.json"); }
  temp_dir tmp;
};

TEST_F(StateFile, MissingOrBrokenFileReadsAsEmpty) {
  EXPECT_TRUE(frame::read_state().empty());
  for (const char *bad : {"not json", "[1, 2]", "\"text\"", ""}) {
    SCOPED_TRACE(bad);
    write_file(tmp / "data" / "state.json", bad);
    // Content that parses but is not an object, such as [1, 2] or a string, must still read as an
    // empty object.
    EXPECT_TRUE(frame::read_state().is_object());
    EXPECT_TRUE(frame::read_state().empty());
  }
}

TEST_F(StateFile, SetKeyKeepsOrderAndEscapesNonAscii) {
  write_file(tmp / "data" / "state.json", R"({"b": "Zoë", "a": 1})");
  frame::set_key("a", 2);
  frame::set_key("c", "日本 🎉");
  EXPECT_EQ(text(),
            "{\n  \"b\": \"Zo\\u00eb\",\n  \"a\": 2,\n  \"c\": \"\\u65e5\\u672c \\ud83c\\udf89\"\n}");
  // The escapes decode back to the original text.
  EXPECT_EQ(frame::read_state()["c"], "日本 🎉");
}

TEST_F(StateFile, BrokenFileIsKeptAsideBeforeItIsReplaced) {
  write_file(tmp / "data" / "state.json", "{\"theme\": \"dark\",");
  frame::set_key("theme", "light");
  EXPECT_EQ(text(), "{\n  \"theme\": \"light\"\n}");
  int kept = 0;
  for (const auto &e : std::filesystem::directory_iterator(tmp / "data"))
    if (e.path().filename().string().rfind("state.json.bad-", 0) == 0) {
      ++kept;
      EXPECT_EQ(read_file(e.path()), "{\"theme\": \"dark\",");
    }
  EXPECT_EQ(kept, 1);
}

TEST_F(StateFile, ConcurrentWritersKeepEveryKey) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 20; ++i) frame::set_key("k" + std::to_string(t) + "_" + std::to_string(i), i);
    });
  for (auto &th : threads) th.join();
  // 8 threads times 20 distinct keys gives 160. Any write lost between one writer's read and
  // another's write lowers the count.
  EXPECT_EQ(frame::read_state().size(), 160u);
}
