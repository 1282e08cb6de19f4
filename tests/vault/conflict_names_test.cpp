/*
 * Tests how sync conflict copies of notes are recognized by name and kept out of vault listings.
 * One table maps paths to the note each is a copy of, and conflict_of and is_conflict_copy must
 * agree on it. The table covers Syncthing-style ".sync-conflict-DATE-TIME-ID" names, cloud-drive
 * "(… conflicted copy …)" names, and near misses that must not match. Fixture tests then write
 * real files and check two things: conflict_copies lists only one note's own file copies, and tag
 * counting skips copies.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "server/vault/conflict_names.h"
#include "server/vault/tags.h"
#include "tests/vault/vault_fixture.h"

namespace vault = ossel::vault;

namespace {

TEST(ConflictNames, TellsCopiesFromNotesByName) {
  struct Case {
    const char *path;
    std::optional<std::string> of;  // nullopt: not a copy
  } cases[] = {
      // Syncthing
      {"Plan.sync-conflict-20240105-093015-ABCDEF7.md", "Plan.md"},
      {"Work/Plan.sync-conflict-20240105-093015-ABCDEF7.md", "Work/Plan.md"},
      {"Dailies/2026-12-17.sync-conflict-20261217-080102-Q2W3E4R.md", "Dailies/2026-12-17.md"},
      {"a.b.sync-conflict-20240105-093015-X.md", "a.b.md"},
      // cloud drives
      {"Plan (conflicted copy).md", "Plan.md"},
      {"Plan (conflicted copy 2024-01-05).md", "Plan.md"},
      {"Work/My Plan (conflicted copy 2024-01-05 093015).md", "Work/My Plan.md"},
      {"Plan (Bob's conflicted copy 2024-01-05).md", "Plan.md"},
      {"Plan (Bob's MacBook's conflicted copy 2024-01-05).md", "Plan.md"},
      {"Plan (Bob\u2019s conflicted copy 2024-01-05).md", "Plan.md"},
      // near misses
      {"Plan.md", std::nullopt},
      {"Plan.sync-conflict.md", std::nullopt},
      {"Plan.sync-conflict-2024-01-05-093015-ABC.md", std::nullopt},
      {"Plan.sync-conflict-20240105-0930-ABC.md", std::nullopt},
      {"Plan.sync-conflict-20240105-093015-.md", std::nullopt},
      {"Plan.sync-conflict-20240105-093015-AB_C.md", std::nullopt},
      {".sync-conflict-20240105-093015-ABC.md", std::nullopt},
      {"Plan.sync-conflict-20240105-093015-ABC.txt", std::nullopt},
      {"Plan.sync-conflict-20240105-093015-ABC.md.tmp", std::nullopt},
      {"Plan (conflicted).md", std::nullopt},
      {"Plan (copy).md", std::nullopt},
      {"Plan (conflicted copy.md", std::nullopt},
      {"Plan(conflicted copy 2024-01-05).md", std::nullopt},
      {" (conflicted copy).md", std::nullopt},
      {"Plan (Bob conflicted copy).md", std::nullopt},
      {"Plan ('s conflicted copy).md", std::nullopt},
      {"Plan (conflicted copycat).md", std::nullopt},
      {"Plan (conflicted copy) notes.md", std::nullopt},
      {"Why conflicted copy happens.md", std::nullopt},
      {"Folder (conflicted copy)/Plan.md", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    // The near misses show the rules: an eight-digit date, a six-digit time, a non-empty id
    // without underscores, a non-empty base name, a final ".md", a space before the parenthesis,
    // and the parenthesis closing just before ".md", in the file name only.
    EXPECT_EQ(vault::conflict_of(c.path), c.of);
    EXPECT_EQ(vault::is_conflict_copy(c.path), c.of.has_value());
  }
}

class ConflictCopies : public ossel::test::vault_test {};

TEST_F(ConflictCopies, ListsOnlyTheNotesOwnCopies) {
  note("Work/Plan.md", "mine");
  note("Work/Plan.sync-conflict-20240105-093015-ABCDEF7.md", "theirs");
  note("Work/Plan (Bob's conflicted copy 2024-01-05).md", "bob's");
  // "Plans" shares the prefix "Plan" but names another note, so its copy must not be listed.
  note("Work/Plans.sync-conflict-20240105-093015-ABCDEF7.md", "another note's copy");
  // The same file name in the vault root is a copy of Plan.md, not of Work/Plan.md.
  note("Plan.sync-conflict-20240105-093015-ABCDEF7.md", "the root's note's copy");
  folder("Work/Plan.sync-conflict-20240105-093015-FOLDER1.md");  // a folder, not a file
  std::vector<std::string> paths;
  for (const auto &c : vault::conflict_copies("Work/Plan.md")) {
    paths.push_back(c.path);
    EXPECT_GT(c.modified, 0);
  }
  // The " (" name comes first, which matches a byte-order sort by path (a space, 0x20, sorts
  // before a dot, 0x2E).
  EXPECT_EQ(paths, (std::vector<std::string>{"Work/Plan (Bob's conflicted copy 2024-01-05).md",
                                             "Work/Plan.sync-conflict-20240105-093015-ABCDEF7.md"}));
  // A note with no copies and a folder that does not exist both give an empty list, not an error.
  EXPECT_TRUE(vault::conflict_copies("Work/None.md").empty());
  EXPECT_TRUE(vault::conflict_copies("Missing/Plan.md").empty());
}

TEST_F(ConflictCopies, TagCountsLeaveCopiesOut) {
  note("Plan.md", "#work #home");
  note("Plan.sync-conflict-20240105-093015-ABCDEF7.md", "#work #home #extra");
  note("Plan (conflicted copy).md", "#work");
  const auto tags = vault::list_tags();
  // Counts are per note: #work appears in three files but counts once, and #extra, found only in a
  // copy, is absent.
  EXPECT_EQ(tags, (std::vector<std::pair<std::string, std::size_t>>{{"#home", 1}, {"#work", 1}}));
}

}  // namespace
