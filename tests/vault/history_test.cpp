// Note history in the vault store under a fake clock: which writes keep a version and with what
// source, coalescing of editor saves, text kept byte-exactly, deduplication, pruning by age and
// by size, and history following renames and moves.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "server/vault/history.h"
#include "server/vault/notes.h"
#include "server/vault/trash.h"
#include "tests/vault/vault_fixture.h"

using namespace ossel;
using namespace ossel::test;
namespace fs = std::filesystem;
using vault::write_source;

namespace {

constexpr std::int64_t MIN = 60, HOUR = 3600, DAY = 86400;

class history_test : public vault_test {
 protected:
  void SetUp() override {
    vault_test::SetUp();
    enable(true);
  }
  void TearDown() override { vault::disable_history(); }
  void enable(bool coalesce, vault::history_limits lim = {}) {
    lim.prune_every = 0;  // pruning only when a test asks for it
    vault::enable_history({.folder = tmp / "history",
                           .limits = lim,
                           .clock = [this] { return std::chrono::system_clock::time_point(std::chrono::seconds(now)); },
                           .coalesce = coalesce});
  }
  std::vector<vault::note_version> versions(const std::string &p) { return vault::list_versions(p); }
  std::size_t files_in(const std::string &sub) {
    std::size_t n = 0;
    for (const auto &e : fs::recursive_directory_iterator(tmp / "history" / sub))
      if (e.is_regular_file()) ++n;
    return n;
  }
  std::int64_t now = 1'800'000'000;  // a fixed moment; tests move it
};

TEST_F(history_test, EveryWriterKeepsTheTextItReplacesWithItsSource) {
  struct Case {
    const char *name;
    write_source scope;
    std::function<void()> act;
    std::string kept;
  } cases[] = {
      {"write", write_source::EDITOR, [] { vault::write_note("a.md", "two"); }, "one"},
      {"conditional write", write_source::RESTORE,
       [] { ASSERT_FALSE(vault::write_note_if_base("a.md", "two", vault::text_sha256("one"))); }, "one"},
      {"append", write_source::ASSISTANT, [] { vault::append_note("a.md", "two"); }, "one"},
      {"edit", write_source::ASSISTANT, [] { vault::edit_note("a.md", "one", "two"); }, "one"},
      {"section", write_source::DAY, [] { vault::patch_section("a.md", "## Tasks", "- [ ] x"); }, "one"},
      {"delete", write_source::EDITOR, [] { vault::delete_note("a.md"); }, "one"},
      {"moved over", write_source::ASSISTANT,
       [this] {
         note("b.md", "from b");
         vault::move_note("b.md", "a.md");
       },
       "one"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp / "history");
    fs::remove(root() / "a.md");
    enable(true);
    vault::write_note("a.md", "one");  // the server's own text, so nothing counts as external
    ASSERT_TRUE(versions("a.md").empty());
    {
      vault::write_source_scope s(c.scope);
      c.act();
    }
    const auto v = versions("a.md");
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.front().source, c.scope);
    EXPECT_EQ(v.front().size, c.kept.size());
    EXPECT_EQ(vault::read_version("a.md", v.front().id), c.kept);
  }
}

TEST_F(history_test, NothingIsKeptForANewNoteOrAnUnchangedText) {
  vault::write_note("a.md", "one");
  vault::write_note("a.md", "one");
  EXPECT_TRUE(versions("a.md").empty());
}

TEST_F(history_test, EditorSavesCoalesceButAssistantWritesAlwaysKeep) {
  vault::write_note("a.md", "v0");
  vault::write_note("a.md", "v1");  // keeps v0
  now += 2 * MIN;
  vault::write_note("a.md", "v2");  // inside the window: v1 not kept
  now += 2 * MIN;
  {
    vault::write_source_scope s(write_source::ASSISTANT);
    vault::append_note("a.md", "v3");  // keeps v2
  }
  now += 1 * MIN;
  vault::write_note("a.md", "v4");  // the newest version is the assistant's: keeps the text before
  now += 4 * MIN;
  vault::write_note("a.md", "v5");  // 4 minutes after the last editor version: coalesced
  now += 6 * MIN;
  vault::write_note("a.md", "v6");  // past the window: keeps v5
  std::vector<std::string> texts;
  std::vector<write_source> sources;
  for (const auto &v : versions("a.md")) {
    texts.push_back(*vault::read_version("a.md", v.id));
    sources.push_back(v.source);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"v5", "v2\n\nv3", "v2", "v0"}));
  EXPECT_EQ(sources,
            (std::vector<write_source>{write_source::EDITOR, write_source::EDITOR, write_source::ASSISTANT,
                                       write_source::EDITOR}));
}

TEST_F(history_test, WithoutCoalescingEverySaveKeeps) {
  enable(false);
  for (int i = 0; i < 5; ++i) vault::write_note("a.md", "v" + std::to_string(i));
  EXPECT_EQ(versions("a.md").size(), 4u);
}

TEST_F(history_test, TextAnotherProgramWroteIsKeptAsExternalEvenInsideTheWindow) {
  vault::write_note("a.md", "mine");
  vault::write_note("a.md", "mine 2");
  note("a.md", "their text");  // another program
  vault::write_note("a.md", "mine 3");
  const auto v = versions("a.md");
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].source, write_source::EXTERNAL);
  EXPECT_EQ(vault::read_version("a.md", v[0].id), "their text");
  // The server's own text the other program replaced is kept too, though inside the window.
  EXPECT_EQ(v[1].source, write_source::EDITOR);
  EXPECT_EQ(vault::read_version("a.md", v[1].id), "mine 2");
  // A note the server never wrote holds another program's text.
  note("fresh.md", "found on disk");
  vault::write_note("fresh.md", "changed");
  EXPECT_EQ(versions("fresh.md").at(0).source, write_source::EXTERNAL);
}

TEST_F(history_test, VersionsComeBackByteExactly) {
  std::string big;
  std::mt19937 rng(7);
  while (big.size() < 300'000) big += "line " + std::to_string(rng()) + "\r\n\u00e9\u4e2d\U0001F600\n";
  struct Case {
    const char *name;
    std::string text;
  } cases[] = {
      {"crlf", "a\r\nb\r\n\r\n"},
      {"unicode", "caf\u00e9 \u4e2d\u6587 \U0001F600 \u200d\n"},
      {"empty", ""},
      {"no final newline", "  trailing spaces  "},
      {"larger than many chunks", big},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    vault::write_note("n.md", c.text);
    {
      vault::write_source_scope s(write_source::ASSISTANT);
      vault::write_note("n.md", "replaced");
    }
    const auto v = versions("n.md");
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.front().size, c.text.size());
    const auto back = vault::read_version("n.md", v.front().id);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == c.text);
  }
  EXPECT_FALSE(vault::read_version("n.md", "no-such-id"));
}

TEST_F(history_test, ASmallEditOfALargeNoteStoresOnlyTheChunksAroundIt) {
  enable(false);
  std::string text;
  std::mt19937 rng(1);
  while (text.size() < 200'000) text += "- [ ] item " + std::to_string(rng()) + "\n";
  vault::write_note("big.md", text);
  vault::write_note("big.md", text + "x");  // keeps the first text: all its chunks
  const std::size_t first = files_in("chunks");
  EXPECT_GE(first, 10u);
  text.insert(100'000, "an edit in the middle");
  vault::write_note("big.md", text);  // keeps text + "x"
  vault::write_note("big.md", text + "y");  // keeps the edited text
  EXPECT_LE(files_in("chunks"), first + 4);
  // Four more versions of two texts, both stored already (the newest when it was written): no
  // more manifests.
  const std::size_t manifests = files_in("manifests");
  for (int i = 0; i < 2; ++i) {
    vault::write_note("big.md", text);
    vault::write_note("big.md", text + "y");
  }
  EXPECT_EQ(files_in("manifests"), manifests);
  EXPECT_EQ(versions("big.md").size(), 7u);
}

TEST_F(history_test, PruningKeepsEveryRecentVersionThenOnePerDayThenNone) {
  enable(false);
  // Ages of the kept texts, oldest first, and whether pruning keeps them.
  struct Case {
    const char *name;
    std::int64_t age;
    bool kept;
  } cases[] = {
      {"40 days", 40 * DAY, false},
      {"31 days", 31 * DAY, false},
      {"10 days, earlier that day", 10 * DAY + 2 * MIN, false},
      {"10 days, later that day", 10 * DAY + 1 * MIN, true},
      {"3 days", 3 * DAY, true},
      {"25 hours", 25 * HOUR, true},
      {"23 hours", 23 * HOUR, true},
      {"23 hours, again", 23 * HOUR - 10, true},
      {"1 minute", 1 * MIN, true},
  };
  const std::int64_t end = now + 60 * DAY;
  // Noon as the base keeps "earlier/later that day" on one calendar day in any time zone.
  const std::int64_t base = end - (end % DAY) + 12 * HOUR;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    now = base - cases[i].age;
    vault::write_note("p.md", cases[i].name);
    vault::write_note("p.md", std::string("after ") + cases[i].name);  // keeps cases[i].name
  }
  now = base;
  const auto before = versions("p.md");
  const auto r = vault::prune_history();
  std::vector<std::string> kept, expected;
  for (const auto &v : versions("p.md"))
    if (auto t = vault::read_version("p.md", v.id); t && !t->starts_with("after ")) kept.push_back(*t);
  for (auto it = std::rbegin(cases); it != std::rend(cases); ++it)
    if (it->kept) expected.push_back(it->name);
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(r.versions_removed, before.size() - versions("p.md").size());
  // Data only the removed versions used is gone too.
  EXPECT_LT(files_in("manifests"), before.size());
}

TEST_F(history_test, TheSizeCapRemovesTheOldestVersionsFirst) {
  vault::history_limits lim;
  lim.cap_bytes = 64 * 1024;
  enable(false, lim);
  std::mt19937 rng(3);
  auto noise = [&] {  // text that does not compress: each version costs its full size
    std::string s(20'000, ' ');
    for (auto &ch : s) ch = static_cast<char>('!' + rng() % 90);
    return s;
  };
  std::vector<std::string> texts;
  for (int i = 0; i < 8; ++i) {
    texts.push_back(noise());
    vault::write_note(i % 2 ? "x.md" : "y.md", texts.back());
    now += MIN;
  }
  for (int i = 0; i < 8; ++i) {
    vault::write_note(i % 2 ? "x.md" : "y.md", "replaced " + std::to_string(i));
    now += MIN;
  }
  const auto r = vault::prune_history();
  EXPECT_LE(r.bytes_after, lim.cap_bytes);
  std::vector<long> left;  // which of the large texts are still kept
  for (const char *p : {"x.md", "y.md"})
    for (const auto &v : versions(p))
      if (const auto at = std::find(texts.begin(), texts.end(), *vault::read_version(p, v.id)); at != texts.end())
        left.push_back(at - texts.begin());
  std::sort(left.begin(), left.end());
  ASSERT_FALSE(left.empty());
  ASSERT_LT(left.size(), texts.size());
  // The newest of them, with no gap.
  for (std::size_t i = 0; i < left.size(); ++i)
    EXPECT_EQ(left[i], static_cast<long>(texts.size() - left.size() + i));
}

TEST_F(history_test, HistoryFollowsRenamesOfNotesAndFolders) {
  vault::write_note("Old/a.md", "one");
  vault::write_note("Old/a.md", "two");
  ASSERT_EQ(vault::rename("Old/a.md", "b.md"), "Old/b.md");
  EXPECT_TRUE(versions("Old/a.md").empty());
  ASSERT_EQ(versions("Old/b.md").size(), 1u);
  ASSERT_EQ(vault::rename("Old", "New"), "New");
  const auto v = versions("New/b.md");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(vault::read_version("New/b.md", v[0].id), "one");
  // Moved over another note: both histories are kept.
  vault::write_note("c.md", "c1");
  vault::write_note("c.md", "c2");
  {
    vault::write_source_scope s(write_source::ASSISTANT);
    vault::move_note("New/b.md", "c.md");
  }
  std::vector<std::string> texts;
  for (const auto &x : versions("c.md")) texts.push_back(*vault::read_version("c.md", x.id));
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"c1", "c2", "one"}));
}

TEST_F(history_test, HistoryOffChangesNothing) {
  vault::disable_history();
  vault::write_note("a.md", "one");
  vault::write_note("a.md", "two");
  EXPECT_TRUE(vault::list_versions("a.md").empty());
  EXPECT_EQ(text_of("a.md"), "two");
}

TEST_F(history_test, WhenNoVersionCanBeKeptTheEditorSavesAndTheAssistantIsRefused) {
  enable(false);
  note("a.md", "one");
  note("b.md", "gone soon");
  // The store cannot take a version: where its chunks go there is a file.
  write_file(tmp / "history" / "chunks", "not a folder");
  testing::internal::CaptureStderr();
  vault::write_note("a.md", "two");
  vault::write_note("a.md", "three");
  vault::delete_note("b.md");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(text_of("a.md"), "three");
  EXPECT_FALSE(has("b.md"));
  const auto paused = vault::history_paused();
  ASSERT_TRUE(paused);
  EXPECT_EQ(*paused, "Not a directory");
  std::size_t logged = 0;
  for (auto at = log.find("history paused: Not a directory"); at != std::string::npos;
       at = log.find("history paused", at + 1))
    ++logged;
  EXPECT_EQ(logged, 1u) << log;

  struct Case {
    const char *name;
    std::function<void()> act;
  } refused[] = {
      {"append", [] { vault::append_note("a.md", "four"); }},
      {"overwrite", [] { vault::write_note("a.md", "four"); }},
      {"delete", [] { vault::delete_note("a.md"); }},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.name);
    vault::write_source_scope scope(write_source::ASSISTANT);
    const auto e = vault_error_of(c.act);
    EXPECT_EQ(e.fault, frame::fault_kind::FAILED);
    EXPECT_EQ(std::string(e.what()),
              "not written: the note's current text could not be kept in its history (Not a directory), and the "
              "assistant's changes must stay undoable");
    EXPECT_EQ(text_of("a.md"), "three");
  }
  EXPECT_TRUE(versions("a.md").empty());

  // Room again: the next save keeps its version and history runs as before.
  fs::remove(tmp / "history" / "chunks");
  vault::write_note("a.md", "five");
  EXPECT_FALSE(vault::history_paused());
  const auto kept = versions("a.md");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(vault::read_version("a.md", kept[0].id), "three");
}

}  // namespace
