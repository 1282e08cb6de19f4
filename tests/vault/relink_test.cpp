// Renaming or moving a note rewrites the links that led to it, and only their bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "server/vault/history.h"
#include "server/vault/notes.h"
#include "server/vault/relink.h"
#include "tests/vault/vault_fixture.h"

namespace fs = std::filesystem;
namespace vault = ossel::vault;

namespace {

using files = std::map<std::string, std::string>;

// SetUp turns on version history with coalescing, so tests can see which notes gained a version;
// TearDown turns it off again.
class Relink : public ossel::test::vault_test {
 protected:
  void SetUp() override {
    vault_test::SetUp();
    vault::enable_history({.folder = tmp / "history", .limits = {}, .clock = {}, .coalesce = true});
  }
  void TearDown() override { vault::disable_history(); }

  void notes(const files &all) {
    for (const auto &[path, text] : all) note(path, text);
  }
  // Every note of the vault with its bytes.
  files vault_now() const {
    files out;
    for (const auto &e : fs::recursive_directory_iterator(root()))
      if (e.is_regular_file()) {
        // Paths are stored with '/' separators so they compare equal to the keys of the expected
        // maps.
        const std::string rel = fs::relative(e.path(), root()).generic_string();
        out[rel] = text_of(rel);
      }
    return out;
  }
};

}  // namespace

TEST_F(Relink, RenameRewritesEveryLinkToTheNoteAndNothingElse) {
  const files before = {
      {"Projects/Old Name.md", "---\naliases: [Obsi]\n---\n# Old\nsee [[Old Name#Top]]\n"},
      {"a.md",
       "[[Old Name]] and [[old name|alias]]\r\n| [[Old Name\\|cell]] | x |\r\n![[Old Name]] [[Old Name#Heading]] "
       "[[ Old Name#^blk ]]\r\n`[[Old Name]]` in code\r\n[[Obsi]] by alias\r\n[[Old Name.md]]"},
      {"b.md", "```\n[[Old Name]]\n```\n[[Old Names]] [[Other]] [[Old]]\n"},
      {"Folder/c.md", "\n\nby path [[Projects/Old Name|p]] and [[projects/old name.md]]"},
      {"d.md", "no links at all\n"},
      {"System/Memory.md", "- [[Old Name]]\n"},
  };
  notes(before);
  // rename takes a new base name and keeps the folder and the .md suffix: "New Name" gives
  // Projects/New Name.md.
  const auto renamed = vault::rename("Projects/Old Name.md", "New Name");
  ASSERT_EQ(renamed, "Projects/New Name.md");
  // Four notes change: the renamed note's own self link, a.md, Folder/c.md and System/Memory.md.
  EXPECT_EQ(vault::relink_after_move("Projects/Old Name.md", *renamed), 4u);

  // Matching ignores letter case, a .md suffix and padding inside the brackets. The rest of each
  // link is kept byte for byte: alias, heading, block, escaped pipe, embed mark, padding and CR
  // LF. Links in code, front-matter aliases, and names that only share a prefix stay. Path links
  // take the note's real spelling, e.g. projects/old name.md becomes Projects/New Name.md.
  const files want = {
      {"Projects/New Name.md", "---\naliases: [Obsi]\n---\n# Old\nsee [[New Name#Top]]\n"},
      {"a.md",
       "[[New Name]] and [[New Name|alias]]\r\n| [[New Name\\|cell]] | x |\r\n![[New Name]] [[New Name#Heading]] "
       "[[ New Name#^blk ]]\r\n`[[Old Name]]` in code\r\n[[Obsi]] by alias\r\n[[New Name.md]]"},
      {"b.md", before.at("b.md")},
      {"Folder/c.md", "\n\nby path [[Projects/New Name|p]] and [[Projects/New Name.md]]"},
      {"d.md", before.at("d.md")},
      {"System/Memory.md", "- [[New Name]]\n"},
  };
  EXPECT_EQ(vault_now(), want);

  // The text each changed note had is kept; untouched notes gain no version.
  for (const char *p : {"a.md", "Folder/c.md", "System/Memory.md"}) {
    SCOPED_TRACE(p);
    // Each changed note gets exactly one version, holding its text from before the relink.
    const auto versions = vault::list_versions(p);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(vault::read_version(p, versions[0].id), before.at(p));
  }
  EXPECT_TRUE(vault::list_versions("b.md").empty());
}

// After a move, a bare name that still finds the note stays bare. A link spelled with a folder
// gets the new folder. If the new name is also used by another note, bare links are given the full
// path. A case-only rename changes no note.
TEST_F(Relink, MovesAndNameClashes) {
  struct Case {
    const char *name;
    files vault;
    const char *from;
    const char *to;
    files want;  // notes whose text changed
  } cases[] = {
      {"a move keeps bare names and rewrites spelled folders",
       {{"Work/Plan.md", "x"}, {"a.md", "[[Plan]] [[Work/Plan#h]] [[Plan.md]]"}},
       "Work/Plan.md", "Archive/Plan.md",
       {{"a.md", "[[Plan]] [[Archive/Plan#h]] [[Plan.md]]"}}},
      {"a new name another note has takes the path",
       {{"Ideas.md", "i"}, {"Work/Plan.md", "x"}, {"a.md", "[[Plan|p]]"}},
       "Work/Plan.md", "Work/Ideas.md",
       {{"a.md", "[[Work/Ideas|p]]"}}},
      {"links to a same-named note elsewhere stay",
       {{"Plan.md", "root"}, {"Work/Plan.md", "x"}, {"a.md", "[[Plan]] [[Work/Plan]]"}},
       "Work/Plan.md", "Work/Goals.md",
       {{"a.md", "[[Plan]] [[Work/Goals]]"}}},
      {"a change of letter case alone changes nothing",
       {{"Plan.md", "x"}, {"a.md", "[[Plan]]"}},
       "Plan.md", "plan.md",
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty vault.
    fs::remove_all(root());
    fs::create_directories(root());
    notes(c.vault);
    vault::move_note(c.from, c.to);
    EXPECT_EQ(vault::relink_after_move(c.from, c.to), c.want.size());
    for (const auto &[path, text] : c.vault) {
      // The moved note's old path no longer exists, so it is not checked.
      if (path == c.from) continue;
      SCOPED_TRACE(path);
      EXPECT_EQ(text_of(path), c.want.contains(path) ? c.want.at(path) : text);
    }
  }
}
