// History of text other programs put on disk (a sync tool, git, another editor): the first text
// seen that differs from the server's own is kept as "external", and the server's own text it
// replaced is kept as well, so neither side of a sync is lost.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "server/vault/history.h"
#include "server/vault/notes.h"
#include "tests/vault/vault_fixture.h"

using namespace ossel;
using namespace ossel::test;
using vault::write_source;

namespace {

class history_outside : public vault_test {
 protected:
  void SetUp() override {
    vault_test::SetUp();
    enable();
  }
  void enable() {
    vault::history_limits lim;
    lim.prune_every = 0;
    vault::enable_history({.folder = tmp / "history",
                           .limits = lim,
                           .clock = [this] { return std::chrono::system_clock::time_point(std::chrono::seconds(now)); },
                           .coalesce = true});
  }
  void TearDown() override { vault::disable_history(); }

  // (source, text) of every version, newest first.
  std::vector<std::pair<write_source, std::string>> history(const std::string &p) {
    std::vector<std::pair<write_source, std::string>> out;
    for (const auto &v : vault::list_versions(p)) out.emplace_back(v.source, *vault::read_version(p, v.id));
    return out;
  }
  std::int64_t now = 1'800'000'000;
};

using H = std::vector<std::pair<write_source, std::string>>;

TEST_F(history_outside, TextSeenOnDiskIsKeptOnceWithTheServersTextItReplaced) {
  vault::write_note("a.md", "mine");
  vault::write_note("a.md", "mine, typed on");  // coalesced: no version of its own
  note("a.md", "from the other device");        // a sync tool replaces it
  now += 10;
  vault::keep_outside_text("a.md");
  const H seen = {{write_source::EXTERNAL, "from the other device"},
                  {write_source::EDITOR, "mine, typed on"},
                  {write_source::EDITOR, "mine"}};
  EXPECT_EQ(history("a.md"), seen);
  // Seen again, or replaced by an editor save: nothing is kept twice.
  vault::keep_outside_text("a.md");
  EXPECT_EQ(history("a.md"), seen);
  vault::write_note("a.md", "mine again");
  EXPECT_EQ(history("a.md"), seen);
  // The server's own text again: nothing to keep.
  vault::keep_outside_text("a.md");
  EXPECT_EQ(history("a.md"), seen);
}

TEST_F(history_outside, OutsideChangesAreKeptWhateverTheirKind) {
  struct Case {
    const char *name;
    std::function<void()> outside;  // what the other program does after the server wrote "mine"
    bool seen_by_read;                               // the server looks before its next write
    H want;                                          // after the server's next write of "next"
  } cases[] = {
      {"replaced, then seen", [this] { note("n.md", "theirs"); }, true,
       {{write_source::EXTERNAL, "theirs"}, {write_source::EDITOR, "mine"}}},
      {"replaced, found by the next write", [this] { note("n.md", "theirs"); }, false,
       {{write_source::EXTERNAL, "theirs"}, {write_source::EDITOR, "mine"}}},
      {"deleted", [this] { std::filesystem::remove(root() / "n.md"); }, false,
       {{write_source::EDITOR, "mine"}}},
      {"replaced by the same text",
       [this] {
         note("n.md", "mine");
         // Set apart from the server's write, which may share its clock tick.
         const auto p = root() / "n.md";
         std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::seconds(5));
       },
       true,
       {{write_source::EDITOR, "mine"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tmp / "history");
    std::filesystem::remove(root() / "n.md");
    enable();
    vault::write_note("n.md", "mine");
    c.outside();
    if (c.seen_by_read && has("n.md")) vault::keep_outside_text("n.md");
    vault::write_note("n.md", "next");
    EXPECT_EQ(history("n.md"), c.want);
  }
}

TEST_F(history_outside, ANoteTheServerNeverWroteIsExternal) {
  note("found.md", "made elsewhere");
  vault::keep_outside_text("found.md");
  EXPECT_EQ(history("found.md"), (H{{write_source::EXTERNAL, "made elsewhere"}}));
  vault::write_note("found.md", "edited here");
  EXPECT_EQ(history("found.md"), (H{{write_source::EXTERNAL, "made elsewhere"}}));
}

TEST_F(history_outside, PruningKeepsTheDataOfTheServersLastText) {
  vault::write_note("a.md", "mine");
  vault::prune_history();
  note("a.md", "theirs");
  vault::keep_outside_text("a.md");
  EXPECT_EQ(history("a.md"), (H{{write_source::EXTERNAL, "theirs"}, {write_source::EDITOR, "mine"}}));
}

}  // namespace
