// The trash in the vault store: deletes move notes and folders into it, restore puts them back
// (beside a taken name when need be), expiry under a fake clock, emptying.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "server/vault/history.h"
#include "server/vault/notes.h"
#include "server/vault/trash.h"
#include "tests/support/unprivileged.h"
#include "tests/vault/vault_fixture.h"

using namespace ossel;
using namespace ossel::test;
namespace fs = std::filesystem;

namespace {

class trash_test : public vault_test {
 protected:
  void SetUp() override {
    vault_test::SetUp();
    vault::history_limits lim;
    lim.prune_every = 0;
    vault::enable_history({.folder = tmp / "history",
                           .limits = lim,
                           .clock = [this] { return std::chrono::system_clock::time_point(std::chrono::seconds(now)); },
                           .coalesce = true});
    vault::enable_trash(tmp / "trash");
  }
  void TearDown() override {
    vault::disable_trash();
    vault::disable_history();
  }
  std::int64_t now = 1'800'000'000;
};

TEST_F(trash_test, ADeletedNoteComesBackBesideTheNoteNowAtItsPlace) {
  note("Notes/a.md", "first\r\n");
  vault::delete_note("Notes/a.md");
  EXPECT_FALSE(has("Notes/a.md"));
  note("Notes/a.md", "a new one");
  note("Notes/a 2.md", "taken too");
  const auto items = vault::list_trash();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].path, "Notes/a.md");
  EXPECT_EQ(items[0].kind, "note");
  EXPECT_EQ(items[0].size, 7u);
  EXPECT_EQ(items[0].deleted_at, now);
  EXPECT_EQ(vault::restore_from_trash(items[0].id), "Notes/a 3.md");
  EXPECT_EQ(text_of("Notes/a 3.md"), "first\r\n");
  EXPECT_EQ(text_of("Notes/a.md"), "a new one");
  EXPECT_TRUE(vault::list_trash().empty());
  EXPECT_FALSE(vault::restore_from_trash(items[0].id));
}

TEST_F(trash_test, AFolderWithNestedNotesGoesAndComesBackWhole) {
  note("Proj/a.md", "a");
  note("Proj/deep/er/b.md", "b");
  folder("Proj/empty");
  std::error_code ec;
  vault::remove_folder_tree(vault::abs_path("Proj"), ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_FALSE(has("Proj"));
  auto items = vault::list_trash();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, "folder");
  EXPECT_EQ(items[0].size, 2u);
  EXPECT_EQ(vault::restore_from_trash(items[0].id), "Proj");
  EXPECT_EQ(text_of("Proj/deep/er/b.md"), "b");
  EXPECT_EQ(text_of("Proj/a.md"), "a");
  EXPECT_TRUE(fs::is_directory(root() / "Proj/empty"));

  // Taken: the folder comes back as "Proj 2".
  vault::remove_folder_tree(vault::abs_path("Proj"), ec);
  folder("Proj");
  items = vault::list_trash();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(vault::restore_from_trash(items[0].id), "Proj 2");
  EXPECT_EQ(text_of("Proj 2/deep/er/b.md"), "b");
}

TEST_F(trash_test, OldItemsExpireAndEmptyingRemovesTheRest) {
  note("old.md", "o");
  vault::delete_note("old.md");
  now += 20 * 86400;
  note("mid.md", "m");
  vault::delete_note("mid.md");
  now += 11 * 86400;  // old.md: 31 days
  note("new.md", "n");
  vault::delete_note("new.md");
  const auto items = vault::list_trash();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].path, "new.md");  // newest first
  EXPECT_EQ(items[1].path, "mid.md");
  EXPECT_EQ(vault::empty_trash(), 2u);
  EXPECT_TRUE(vault::list_trash().empty());
  EXPECT_TRUE(fs::is_empty(tmp / "trash"));
}

TEST_F(trash_test, DeletingAMissingNoteStillFailsAndLeavesNoItem) {
  const auto e = vault_error_of([] { vault::delete_note("none.md"); });
  EXPECT_EQ(e.fault, ossel::frame::fault_kind::MISSING);
  EXPECT_TRUE(vault::list_trash().empty());
}

// The files below `dir` with their text, as "relative path=text" lines in order.
std::vector<std::string> files_under(const fs::path &dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto &e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(e.path().lexically_relative(dir).string() + "=" + read_file(e.path()));
  std::sort(out.begin(), out.end());
  return out;
}

// A move across file systems (its copy path, forced) whose removal stops part-way must leave
// every note in at least one place: what could not be removed in the vault, the whole copy in
// the trash. Run as an ordinary user so that read-only folders bind.
TEST_F(trash_test, AMoveThatCannotRemoveEverythingLosesNothing) {
  const std::vector<std::string> whole = {"a.md=a", "ro/c.md=c", "ro/d.md=d", "sub/b.md=b"};
  struct Case {
    const char *name;
    std::vector<std::string> read_only;  // folders made read-only before the move ("" is the vault)
    int want_status;                     // 0 moved, 3 moved in part, 4 refused with nothing moved
    std::vector<std::string> left;       // what the partial failure names as left in the vault
    std::vector<std::string> in_vault;   // Proj's files still in the vault afterwards
  } cases[] = {
      {"everything removable", {}, 0, {}, {}},
      {"a read-only subfolder keeps its notes", {"Proj/ro"}, 3, {"Proj/ro/c.md", "Proj/ro/d.md"},
       {"ro/c.md=c", "ro/d.md=d"}},
      {"the folder itself cannot leave its parent", {""}, 3, {"Proj"}, {}},
      {"nothing removable", {"Proj", "Proj/ro", "Proj/sub"}, 4, {}, whole},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    fs::remove_all(tmp / "trash");
    fs::remove(tmp / "result");
    note("Proj/a.md", "a");
    note("Proj/sub/b.md", "b");
    note("Proj/ro/c.md", "c");
    note("Proj/ro/d.md", "d");
    for (const auto &f : c.read_only) fs::permissions(root() / f, fs::perms::owner_read | fs::perms::owner_exec);
    const fs::path result = tmp / "result";
    const int status = run_unprivileged(tmp.path(), [&] {
      vault::enable_trash(tmp / "trash", 30, true);
      std::error_code ec;
      try {
        vault::remove_folder_tree(vault::abs_path("Proj"), ec);
      } catch (const vault::partial_removal_error &e) {
        std::ofstream out(result);
        for (const auto &p : e.left_in_vault) out << p << "\n";
        return 3;
      }
      return ec ? 4 : 0;
    });
    for (const auto &f : c.read_only) fs::permissions(root() / f, fs::perms::owner_all);
    EXPECT_EQ(status, c.want_status);
    std::vector<std::string> left;
    std::istringstream in(read_file(result));
    for (std::string line; std::getline(in, line);) left.push_back(line);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(files_under(root() / "Proj"), c.in_vault);
    const auto items = vault::list_trash();
    if (c.want_status == 4) {
      EXPECT_TRUE(items.empty());
      continue;
    }
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(files_under(tmp / "trash" / items[0].id / "item"), whole);
  }
}

TEST_F(trash_test, ItemsDeletedWithinOneSecondListNewestFirstAcrossRestarts) {
  for (const char *n : {"a.md", "b.md", "c.md", "d.md"}) {
    note(n, n);
    vault::delete_note(n);  // the fake clock stands still: all in one second
  }
  // A restarted server numbers on from the items it finds.
  vault::disable_trash();
  vault::enable_trash(tmp / "trash");
  note("e.md", "e");
  vault::delete_note("e.md");
  std::vector<std::string> order;
  for (const auto &t : vault::list_trash()) order.push_back(t.path);
  EXPECT_EQ(order, (std::vector<std::string>{"e.md", "d.md", "c.md", "b.md", "a.md"}));
}

TEST_F(trash_test, ItemsArePrivateInTheTrashAndGetTheirModesBack) {
  umask_scope um(022);
  note("shared.md", "s");
  fs::permissions(root() / "shared.md", static_cast<fs::perms>(0664));
  note("Proj/n.md", "n");
  fs::permissions(root() / "Proj", static_cast<fs::perms>(0750));
  vault::delete_note("shared.md");
  std::error_code ec;
  vault::remove_folder_tree(vault::abs_path("Proj"), ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(mode_of(tmp / "trash"), 0700u);
  const auto items = vault::list_trash();
  ASSERT_EQ(items.size(), 2u);
  for (const auto &t : items) {
    SCOPED_TRACE(t.path);
    const fs::path dir = tmp / "trash" / t.id;
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir / "meta"), 0600u);
    EXPECT_EQ(mode_of(dir / "item"), t.kind == "note" ? 0600u : 0700u);
    if (t.kind == "folder") {
      EXPECT_EQ(mode_of(dir / "item/n.md"), 0600u);
    }
  }
  for (const auto &t : items) EXPECT_EQ(vault::restore_from_trash(t.id), t.path);
  EXPECT_EQ(mode_of(root() / "shared.md"), 0664u);
  EXPECT_EQ(mode_of(root() / "Proj"), 0750u);
  EXPECT_EQ(mode_of(root() / "Proj/n.md"), 0644u);
}

}  // namespace
