/*
 * Tests of how the vault lists notes and folders: which files count as notes, the order
 * `list_notes` walks them in, `for_each_note` skipping text that is not UTF-8, and `scan_notes`
 * spreading reads over several workers while keeping each note's walk position and passing on
 * exceptions. Folder listings are checked for dot-folder exclusion, sort order, the names that
 * mean the root, stable order on ties and refusal of paths outside the vault. The `Listing`
 * fixture adds a one-argument `note` that writes "x", and `raw_listing` supplies the file system's
 * own order for the tie test.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <set>

#include "server/frame/app_paths.h"
#include "server/vault/listing.h"
#include "server/vault/paths.h"
#include "server/vault/walk.h"
#include "tests/support/temp_dir.h"
#include "tests/vault/vault_fixture.h"

namespace fs = std::filesystem;
namespace frame = ossel::frame;
namespace vault = ossel::vault;
using ossel::test::temp_dir;
using ossel::test::write_file;

namespace {

// The using-declaration keeps the base two-argument `note` visible; declaring a `note` here would
// otherwise hide it.
class Listing : public ossel::test::vault_test {
 protected:
  using vault_test::note;
  void note(const std::string &rel) const { vault_test::note(rel, "x"); }
};

// Takes the vector by value and returns a sorted copy, so checks ignore walk order.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Names in the order the file system lists them, to check that ties keep that order.
std::vector<std::string> raw_listing(const fs::path &dir) {
  // Skips every name starting with '.', which drops "." and ".." along with dot-files; the result
  // is in readdir order, unsorted.
  std::vector<std::string> out;
  DIR *d = ::opendir(dir.c_str());
  while (const dirent *e = ::readdir(d))
    if (e->d_name[0] != '.') out.emplace_back(e->d_name);
  ::closedir(d);
  return out;
}

}  // namespace

// Files under dot folders, names not ending in lower-case ".md" (so "A.MD" and "b.txt") and empty
// folders are left out, while a dot-file such as ".hidden.md" or ".md" outside a dot folder is a
// note.
TEST_F(Listing, NoteListingLeavesOutDotFoldersAndOtherFiles) {
  note(".git/x.md");
  note("Notes/.hidden.md");
  note("Notes/A.MD");
  note("Notes/.cache/deep.md");
  note("Notes/b.txt");
  note("Notes/plain.md");
  note("System/ChatLog/2026-01-01.md");
  note("root.md");
  note(".md");  // a dot-file whose name ends in ".md" is a note
  folder("Empty");
  // Byte order puts ".md" first because '.' (0x2E) sorts before letters.
  const std::vector<std::string> want = {".md", "Notes/.hidden.md", "Notes/plain.md", "System/ChatLog/2026-01-01.md",
                                         "root.md"};
  EXPECT_EQ(sorted(vault::list_notes()), want);
  EXPECT_EQ(vault::count_notes(), want.size());
}

TEST_F(Listing, WalkGivesAFoldersFilesBeforeItsSubfoldersAndKeepsSubtreesTogether) {
  for (const char *p : {"z.md", "a/1.md", "a/x/2.md", "a/x/3.md", "a/4.md", "a/y/5.md", "b/6.md", "m.md", "b/c/d/7.md"})
    note(p);
  const auto notes = vault::list_notes();
  ASSERT_EQ(notes.size(), 9u);
  std::map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < notes.size(); ++i) at[notes[i]] = i;
  // The root's own files come first.
  EXPECT_LT(std::max(at["z.md"], at["m.md"]), 2u);
  // Inside "a": its own files before anything in a/x or a/y.
  EXPECT_LT(std::max(at["a/1.md"], at["a/4.md"]), std::min(at["a/x/2.md"], at["a/y/5.md"]));
  // A subtree is walked in one piece: a/x's two notes are neighbours, and "a" never interleaves with "b".
  EXPECT_EQ(std::max(at["a/x/2.md"], at["a/x/3.md"]) - std::min(at["a/x/2.md"], at["a/x/3.md"]), 1u);
  // Whether "a" or "b" comes first is not fixed, so the test only requires every "a" note to fall
  // on the same side of every "b" note.
  const bool a_first = at["a/1.md"] < at["b/6.md"];
  for (const char *p : {"a/1.md", "a/x/2.md", "a/x/3.md", "a/4.md", "a/y/5.md"})
    for (const char *q : {"b/6.md", "b/c/d/7.md"}) EXPECT_EQ(at[p] < at[q], a_first) << p << " vs " << q;
}

TEST_F(Listing, IterNotesReadsTextsAndSkipsUndecodableFiles) {
  note("good.md", "héllo\r\n");
  note("bad.md", "ok \xff not utf-8");
  note("sub/also.md", "");
  std::map<std::string, std::string> seen;
  vault::for_each_note([&](const std::string &p, std::string_view text) { seen[p] = std::string(text); });
  const std::map<std::string, std::string> want = {{"good.md", "héllo\r\n"}, {"sub/also.md", ""}};
  EXPECT_EQ(seen, want);
}

TEST_F(Listing, ScanReadsEveryKeptNoteOnceWithItsWalkPosition) {
  // Enough notes that both workers take part; one large note to cross the first buffer size.
  for (int i = 0; i < 300; ++i) note("n/" + std::to_string(i) + ".md", "note " + std::to_string(i));
  note("n/big.md", std::string(200 * 1024, 'b'));
  note("skip/me.md", "x");
  const auto order = vault::list_notes();
  // One vector per worker index lets each worker append to its own list without a lock.
  std::vector<std::vector<std::pair<std::size_t, std::string>>> seen(vault::SCAN_THREADS);
  // `rfind(prefix, 0)` returns 0 only when the path starts with "skip/", so this filter keeps
  // everything else.
  vault::scan_notes([](const std::string &p) { return p.rfind("skip/", 0) != 0; },
                     [&](unsigned w, std::size_t pos, const std::string &p, std::string_view text) {
                       ASSERT_LT(w, vault::SCAN_THREADS);
                       seen[w].emplace_back(pos, p);
                       if (p == "n/big.md") EXPECT_EQ(text.size(), 200u * 1024);
                       else EXPECT_EQ(text, "note " + p.substr(2, p.size() - 5));
                     });
  std::vector<std::pair<std::size_t, std::string>> all;
  for (auto &s : seen) all.insert(all.end(), s.begin(), s.end());
  // Sorting by walk position and comparing with `list_notes` minus skipped paths shows each kept
  // note arrives exactly once, at its own position.
  std::sort(all.begin(), all.end());
  std::vector<std::string> walked;
  for (const auto &p : order)
    if (p.rfind("skip/", 0) != 0) walked.push_back(p);
  ASSERT_EQ(all.size(), walked.size());
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].second, walked[i]);
}

TEST_F(Listing, ScanPassesOnAnErrorFromTheCallback) {
  for (int i = 0; i < 100; ++i) note(std::to_string(i) + ".md");
  // The exception is thrown on a worker and must reach the caller of `scan_notes`.
  EXPECT_THROW(vault::scan_notes([](const std::string &) { return true; },
                                  [](unsigned, std::size_t, const std::string &p, std::string_view) {
                                    if (p == "50.md") throw std::runtime_error("stop");
                                  }),
               std::runtime_error);
}

TEST_F(Listing, MissingVaultListsNothing) {
  // A root that does not exist gives empty results from all three listings, not an error.
  frame::set_vault_root(tmp / "nowhere");
  EXPECT_TRUE(vault::list_notes().empty());
  EXPECT_TRUE(vault::list_folders().empty());
  EXPECT_TRUE(vault::list_folder_contents("").empty());
}

TEST_F(Listing, FoldersSortedByCharacterCode) {
  folder("b");
  folder("A");
  folder("a/c");
  folder(".git/objects");
  folder("a/.hidden/deeper");
  note("a/c/n.md");
  // "A" (0x41) sorts before "a" (0x61); ".git" and "a/.hidden" and everything under them are left
  // out.
  const std::vector<std::string> want = {"A", "a", "a/c", "b"};
  EXPECT_EQ(vault::list_folders(), want);
}

TEST_F(Listing, FolderContents) {
  note("Notes/.hidden.md");
  note("Notes/A.MD");
  note("Notes/b.md");
  note("Notes/image.png");
  folder("Notes/Sub");
  folder("Notes/.obsidian");
  folder("Notes/archive");
  note("top.md");
  folder("Zeta");
  using items = std::vector<std::pair<std::string, std::string>>;
  // Folders come before notes, each group ordered without regard to case ("archive" before "Sub");
  // ".hidden.md", "image.png" and ".obsidian" are dropped, yet "A.MD" counts as a note here,
  // unlike in `list_notes`.
  const items notes_folder = {{"archive", "folder"}, {"Sub", "folder"}, {"A.MD", "note"}, {"b.md", "note"}};
  const items root = {{"Notes", "folder"}, {"Zeta", "folder"}, {"top.md", "note"}};
  struct Case {
    const char *name;
    const char *path;
    items want;
  } cases[] = {
      {"empty means the root", "", root},
      {"dot means the root", ".", root},
      {"slash means the root", "/", root},
      {"a folder", "Notes", notes_folder},
      {"trailing slash and backslash", "Notes\\", notes_folder},
      {"missing folder", "Nope", {}},
      {"a note is not a folder", "top.md", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    items got;
    for (const auto &e : vault::list_folder_contents(c.path)) got.emplace_back(e.name, e.kind);
    EXPECT_EQ(got, c.want);
  }
}

// The three "beta" names are equal ignoring case, so after "alpha.md" they must keep the
// directory's own order.
TEST_F(Listing, FolderContentsTiesKeepListingOrder) {
  for (const char *n : {"Beta.md", "beta.md", "BETA.md", "alpha.md"}) note(std::string("f/") + n);
  std::vector<std::string> want = {"alpha.md"};
  for (const auto &n : raw_listing(tmp / "vault" / "f"))
    if (n != "alpha.md") want.push_back(n);
  std::vector<std::string> got;
  for (const auto &e : vault::list_folder_contents("f")) got.push_back(e.name);
  EXPECT_EQ(got, want);
}

TEST_F(Listing, FolderContentsRefusesPathsOutsideTheVault) {
  // A blank "   " is refused as BAD_PATH, while "" means the root.
  for (const char *p : {"../x", "a/../../x", "/etc", "   "}) {
    SCOPED_TRACE(p);
    try {
      vault::list_folder_contents(p);
      ADD_FAILURE() << "no error";
    } catch (const frame::domain_error &e) {
      EXPECT_EQ(e.fault, frame::fault_kind::BAD_PATH);
    }
  }
}

TEST_F(Listing, ScanStopsCleanlyWhenTheFilterThrows) {
  for (int i = 0; i < 200; ++i) note(std::to_string(i) + ".md");
  // Atomic because the callback can run on several workers at once; the only bound checked is at
  // most 200 calls.
  std::atomic<std::size_t> seen{0};
  EXPECT_THROW(vault::scan_notes(
                   [&](const std::string &p) {
                     if (p == "150.md") throw std::runtime_error("stop");
                     return true;
                   },
                   [&](unsigned, std::size_t, const std::string &, std::string_view) { ++seen; }),
               std::runtime_error);
  EXPECT_LE(seen.load(), 200u);
}
