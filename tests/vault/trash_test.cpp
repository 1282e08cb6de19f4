// The trash in the vault store: deletes move notes and folders into it, restore puts them back
// (beside a taken name when need be), expiry under a fake clock, emptying.
#include <gtest/gtest.h>

#include "server/vault/history.h"
#include "server/vault/notes.h"
#include "server/vault/trash.h"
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
  EXPECT_EQ(e.kind, vault::error_kind::NOT_FOUND);
  EXPECT_TRUE(vault::list_trash().empty());
}

}  // namespace
