/*
 * Tests the note operations of the vault: exact read and write, append, find-and-replace edit,
 * section patching, delete, move, rename, folder creation, the privacy check, attribution stamps,
 * the hash-checked write and concurrent changes. Each test seeds files through the vault_test
 * fixture's helpers, calls one operation, then checks either the text on disk or the fault kind
 * and message caught by vault_error_of. Some tests also require leftovers() to be empty after
 * writing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <set>
#include <thread>

#include "server/vault/daily.h"
#include "server/vault/notes.h"
#include "tests/vault/vault_fixture.h"

namespace fs = std::filesystem;
namespace vault = ossel::vault;
using ossel::frame::fault_kind;
using ossel::test::vault_error_of;

namespace {

class Notes : public ossel::test::vault_test {};

// Text is stored byte for byte, CR LF included. Paths accept backslashes and surrounding blanks,
// and an empty write leaves an empty note. A missing file gives MISSING, and text that is not
// valid UTF-8 gives NOT_TEXT.
TEST_F(Notes, ReadAndWriteStoreTextExactly) {
  vault::write_note("New/Deeper/Idea.md", "a\r\nb\n");
  EXPECT_EQ(text_of("New/Deeper/Idea.md"), "a\r\nb\n");
  EXPECT_EQ(vault::read_note("New\\Deeper\\Idea.md"), "a\r\nb\n");
  vault::write_note(" New/Deeper/Idea.md ", "");
  EXPECT_EQ(vault::read_note("New/Deeper/Idea.md"), "");
  EXPECT_EQ(vault_error_of([] { vault::read_note("missing.md"); }).fault, fault_kind::MISSING);
  note("latin1.md", "caf\xe9");
  EXPECT_EQ(vault_error_of([] { vault::read_note("latin1.md"); }).fault, fault_kind::NOT_TEXT);
}

// A folder named like a note gets the same clear refusal from every note operation.
TEST_F(Notes, FolderGuardOnEveryNoteOperation) {
  // With a folder named x.md, each operation must fail with IS_A_FOLDER and the same message.
  // Afterwards the folder still exists and the move has created no y.md.
  folder("x.md");
  struct Case {
    const char *name;
    std::function<void()> op;
  } cases[] = {
      {"read", [] { vault::read_note("x.md"); }},
      {"write", [] { vault::write_note("x.md", "t"); }},
      {"append", [] { vault::append_note("x.md", "t"); }},
      {"edit", [] { vault::edit_note("x.md", "a", "b"); }},
      {"patch", [] { vault::patch_section("x.md", "## H", "- t"); }},
      {"delete", [] { vault::delete_note("x.md"); }},
      {"move", [] { vault::move_note("x.md", "y.md"); }},
      {"check off", [] { vault::toggle_checkboxes("x.md", ""); }},
      {"delete task lines", [] { vault::delete_checkbox_lines("x.md", ""); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = vault_error_of(c.op);
    EXPECT_EQ(e.fault, fault_kind::IS_A_FOLDER);
    EXPECT_STREQ(e.what(), "'x.md' is a folder, not a note");
  }
  EXPECT_TRUE(fs::is_directory(root() / "x.md"));
  EXPECT_FALSE(has("y.md"));
}

// Append strips all trailing white space of the note, blank lines and non-ASCII spaces included,
// then adds one blank line and the content as given. For example, "abc\n\n\n" plus "x\n" gives
// "abc\n\nx\n". A missing, empty or blank note simply becomes the content.
TEST_F(Notes, AppendLandsOneBlankLineBelowTheText) {
  struct Case {
    const char *name;
    std::optional<std::string> before;
    const char *content;
    const char *after;
  } cases[] = {
      {"missing note", std::nullopt, "- [ ] a\n", "- [ ] a\n"},
      {"trailing blank lines collapse", "abc\n\n\n", "x\n", "abc\n\nx\n"},
      {"no final line feed", "abc", "x\n", "abc\n\nx\n"},
      {"trailing white space of any kind", "abc \t\r\n\u3000\n", "x", "abc\n\nx"},
      {"white-space-only note replaced", "  \n\n \n", "x\n", "x\n"},
      {"empty note", "", "x\n", "x\n"},
      {"content kept untouched", "abc", "  y  \n\n", "abc\n\n  y  \n\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the folder lets the missing-note case start fresh and shows that append creates the
    // parent folder.
    fs::remove_all(root() / "Folder");
    if (c.before) note("Folder/n.md", *c.before);
    vault::append_note("Folder/n.md", c.content);
    EXPECT_EQ(text_of("Folder/n.md"), c.after);
  }
  EXPECT_TRUE(leftovers().empty());
}

// edit_note returns the number of replacements. Without replace_all, old must occur exactly once.
// Matching is case-sensitive and line ends are not normalised. replace_all scans left to right
// without overlap, so "aaaa" with "aa" gives "bb" and a count of 2. Refusals raise BAD_ARGUMENT
// and leave the note unchanged.
TEST_F(Notes, EditReplacesExactlyOrRefuses) {
  struct Case {
    const char *name;
    const char *text;
    const char *old_text;
    const char *new_text;
    bool all;
    std::size_t count;     // replacements, when it succeeds
    const char *after;     // note afterwards (unchanged on refusal)
    const char *error;     // refusal text, nullptr on success
  } cases[] = {
      {"single", "hello world", "world", "there", false, 1, "hello there", nullptr},
      {"delete with empty new", "a-b-c", "-b", "", false, 1, "a-c", nullptr},
      {"same text still succeeds", "abc", "b", "b", false, 1, "abc", nullptr},
      {"twice refused", "x x", "x", "y", false, 0, "x x",
       "old appears 2 times in 'n.md'; pass replace_all=True to change every occurrence"},
      {"twice with replace_all", "x x", "x", "y", true, 2, "y y", nullptr},
      {"non-overlapping left to right", "aaaa", "aa", "b", true, 2, "bb", nullptr},
      {"case-sensitive", "Hello", "hello", "x", false, 0, "Hello", "old not found in 'n.md'"},
      {"line ends count", "a\r\nb", "a\nb", "x", false, 0, "a\r\nb", "old not found in 'n.md'"},
      {"empty old", "abc", "", "x", false, 0, "abc", "old must be a non-empty string"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    note("n.md", c.text);
    if (c.error) {
      const auto e = vault_error_of([&] { vault::edit_note("n.md", c.old_text, c.new_text, c.all); });
      EXPECT_EQ(e.fault, fault_kind::BAD_ARGUMENT);
      EXPECT_STREQ(e.what(), c.error);
    } else {
      EXPECT_EQ(vault::edit_note("n.md", c.old_text, c.new_text, c.all), c.count);
    }
    EXPECT_EQ(text_of("n.md"), c.after);
  }
  // Editing a missing note gives MISSING and creates no folder on the way.
  const auto e = vault_error_of([] { vault::edit_note("none/n.md", "a", "b"); });
  EXPECT_EQ(e.fault, fault_kind::MISSING);
  EXPECT_STREQ(e.what(), "'none/n.md' does not exist");
  EXPECT_FALSE(has("none"));
}

// The line goes right after the first occurrence of the heading text, even mid-line, and blank
// lines after the heading and at the end are dropped. If the heading is absent, trailing line
// feeds are trimmed and a blank line, the heading and the line are appended.
TEST_F(Notes, PatchSectionPutsTheLineUnderTheHeading) {
  struct Case {
    const char *name;
    const char *text;
    const char *after;
  } cases[] = {
      {"heading missing, one final line feed", "intro\n", "intro\n\n## Learned\n- new\n"},
      {"heading missing, two final line feeds", "intro\n\n", "intro\n\n## Learned\n- new\n"},
      {"heading missing, no final line feed", "intro", "intro\n\n## Learned\n- new\n"},
      {"heading present at the end", "# M\n\n## Learned\n", "# M\n\n## Learned\n- new\n"},
      {"above earlier lines", "## Learned\n- old\n", "## Learned\n- new\n- old\n"},
      {"blank lines after the heading dropped", "## Learned\n\n\n- old\n\n\n", "## Learned\n- new\n- old\n"},
      {"first occurrence, not tied to line start", "see ## Learned\n## Learned\n",
       "see ## Learned\n- new\n## Learned\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    note("m.md", c.text);
    vault::patch_section("m.md", "## Learned", "- new");
    EXPECT_EQ(text_of("m.md"), c.after);
  }
  note("m.md", "## Learned\n");
  vault::patch_section("m.md", "## Learned", "- first");
  vault::patch_section("m.md", "## Learned", "- second");
  // Each patch inserts directly under the heading, so the newest line ends up on top.
  EXPECT_EQ(text_of("m.md"), "## Learned\n- second\n- first\n");
  EXPECT_EQ(vault_error_of([] { vault::patch_section("none.md", "## H", "x"); }).fault, fault_kind::MISSING);
  EXPECT_FALSE(has("none.md"));
}

// Delete removes the note, and a second delete gives MISSING. A move overwrites an existing
// destination and creates missing parent folders. Moving a missing note gives MISSING without
// creating the destination folder, and a destination outside the vault gives BAD_PATH with the
// source left in place.
TEST_F(Notes, DeleteAndMove) {
  note("a.md", "A");
  vault::delete_note("a.md");
  EXPECT_FALSE(has("a.md"));
  EXPECT_EQ(vault_error_of([] { vault::delete_note("a.md"); }).fault, fault_kind::MISSING);

  note("src.md", "S");
  note("Dest/dst.md", "D");
  vault::move_note("src.md", "Dest/dst.md");
  EXPECT_FALSE(has("src.md"));
  EXPECT_EQ(text_of("Dest/dst.md"), "S");
  vault::move_note("Dest/dst.md", "New/Chain/x.md");
  EXPECT_EQ(text_of("New/Chain/x.md"), "S");

  const auto e = vault_error_of([] { vault::move_note("gone.md", "Other/x.md"); });
  EXPECT_EQ(e.fault, fault_kind::MISSING);
  EXPECT_FALSE(has("Other"));
  EXPECT_EQ(vault_error_of([] { vault::move_note("New/Chain/x.md", "../out.md"); }).fault, fault_kind::BAD_PATH);
  EXPECT_TRUE(has("New/Chain/x.md"));
}

// rename changes only the last path part and returns the new vault path, or nullopt when refused.
// It adds .md when the name lacks it, keeping a given .MD as written, and trims the name. Slashes,
// backslashes, blank names and an existing target are refused.
TEST_F(Notes, RenameWithinItsFolder) {
  struct Case {
    const char *name;
    const char *path;
    const char *new_name;
    std::optional<std::string> result;
    const char *now_there;  // file that holds the note afterwards
  } cases[] = {
      {"adds .md", "Projects/Idea.md", "Plan", "Projects/Plan.md", "Projects/Plan.md"},
      {"keeps the given letter case of .MD", "Projects/Idea.md", "Plan.MD", "Projects/Plan.MD", "Projects/Plan.MD"},
      {"name trimmed", "Projects/Idea.md", "  Plan  ", "Projects/Plan.md", "Projects/Plan.md"},
      {"same name changes nothing", "Projects/Idea.md", "Idea.md", "Projects/Idea.md", "Projects/Idea.md"},
      {"root note", "Idea.md", "b", "b.md", "b.md"},
      {"backslash path keeps its folder", "Projects\\Idea.md", "Plan", "Projects/Plan.md", "Projects/Plan.md"},
      {"slash refused", "Projects/Idea.md", "a/b", std::nullopt, "Projects/Idea.md"},
      {"backslash refused", "Projects/Idea.md", "a\\b", std::nullopt, "Projects/Idea.md"},
      {"blank refused", "Projects/Idea.md", "   ", std::nullopt, "Projects/Idea.md"},
      {"target exists", "Projects/Idea.md", "Other", std::nullopt, "Projects/Idea.md"},
      {"missing source", "Projects/None.md", "x", std::nullopt, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The vault is rebuilt for every case, so earlier renames cannot affect later ones.
    fs::remove_all(root());
    folder("");
    note("Projects/Idea.md", "I");
    note("Projects/Other.md", "O");
    note("Idea.md", "R");
    EXPECT_EQ(vault::rename(c.path, c.new_name), c.result);
    // The missing-source case has no file to check.
    if (c.now_there) {
      EXPECT_TRUE(has(c.now_there));
    }
  }
  // Folders rename too. "." and ".." as new names are refused, and so is renaming the vault root
  // itself, each returning nullopt. A path that escapes the vault throws BAD_PATH.
  folder("Folder");
  EXPECT_EQ(vault::rename("Folder", "Renamed"), std::optional<std::string>("Renamed"));
  EXPECT_TRUE(fs::is_directory(root() / "Renamed"));
  EXPECT_EQ(vault::rename("Renamed", ".."), std::nullopt);
  EXPECT_EQ(vault::rename("Renamed", "."), std::nullopt);
  EXPECT_TRUE(fs::is_directory(root() / "Renamed"));
  EXPECT_EQ(vault::rename(".", "elsewhere"), std::nullopt);
  EXPECT_TRUE(fs::is_directory(root()));
  EXPECT_EQ(vault_error_of([] { vault::rename("../x.md", "y"); }).fault, fault_kind::BAD_PATH);
}

// make_folder returns false for a blank name and true when the folder already exists. It returns
// false when a file is in the way, even as a parent. A path that escapes the vault throws BAD_PATH
// with the message shown.
TEST_F(Notes, MakeFolder) {
  EXPECT_FALSE(vault::make_folder("   "));
  EXPECT_FALSE(vault::make_folder(""));
  EXPECT_TRUE(vault::make_folder("a/b/c"));
  EXPECT_TRUE(fs::is_directory(root() / "a/b/c"));
  EXPECT_TRUE(vault::make_folder("a/b"));
  note("file.md", "x");
  EXPECT_FALSE(vault::make_folder("file.md"));
  EXPECT_FALSE(vault::make_folder("file.md/sub"));
  const auto e = vault_error_of([] { vault::make_folder("../x"); });
  EXPECT_EQ(e.fault, fault_kind::BAD_PATH);
  EXPECT_STREQ(e.what(), "path escapes the vault: '../x'");
}

// Only the first ten lines within the first 512 characters are read, and both CR and LF end a
// line. A "key : value" line counts when the key before the first colon is privacy or private, in
// any letter case, and the first such line decides. From the cases, privacy is private for locked,
// private, true and 1 but not for sharable, while private is private for yes and not for no.
TEST_F(Notes, IsPrivate) {
  const std::string ten_plain = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
  struct Case {
    const char *name;
    std::string text;
    bool priv;
  } cases[] = {
      {"second line Privacy: Locked", "# Title\nPrivacy: Locked\n", true},
      {"header form", "created : 05/24/2026 4:16pm\nprivacy : locked\n\nbody", true},
      {"sharable", "privacy : sharable\n", false},
      {"private value", "privacy: private", true},
      {"earlier private key", "Private : Yes\n", true},
      {"private key false", "private : no\nprivacy : locked\n", false},
      {"first line decides", "privacy : sharable\nprivacy : locked\n", false},
      {"tenth line counts", "1\n2\n3\n4\n5\n6\n7\n8\n9\nprivacy : locked\n", true},
      {"eleventh line does not", ten_plain + "privacy : locked\n", false},
      {"CR line ends split lines", "a\rprivacy : 1\r", true},
      {"beyond 512 characters", std::string(600, 'x') + "\nprivacy : locked\n", false},
      {"within 512 characters of multi-byte text", std::string("é\n") + "privacy : true\n", true},
      {"colon but other key", "title: privacy : locked\n", false},
      {"no lines", "", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    note("p.md", c.text);
    EXPECT_EQ(vault::is_private("p.md"), c.priv);
  }
  // An unreadable, missing, escaping or folder path gives false rather than an error.
  note("bad.md", "privacy : locked\n\xff");
  EXPECT_FALSE(vault::is_private("bad.md"));
  EXPECT_FALSE(vault::is_private("missing.md"));
  EXPECT_FALSE(vault::is_private("../p.md"));
  folder("dir.md");
  EXPECT_FALSE(vault::is_private("dir.md"));
}

// The stamp uses a 12-hour clock with no leading zero on the hour, so 0:07 prints as 12:07 AM.
// format_created pads month and day to two digits and uses lower-case am and pm. attributed_block
// puts the bold attribution line above the text and ends it with a newline.
TEST_F(Notes, AttributionLine) {
  struct Case {
    const char *name;
    vault::local_time t;
    const char *stamp;
  } cases[] = {
      {"afternoon", {2026, 5, 24, 16, 49, 0}, "2026-05-24 4:49 PM"},
      {"just after midnight", {2026, 6, 1, 0, 7, 0}, "2026-06-01 12:07 AM"},
      {"noon", {2026, 12, 31, 12, 0, 0}, "2026-12-31 12:00 PM"},
      {"morning", {2026, 1, 2, 9, 5, 0}, "2026-01-02 9:05 AM"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vault::format_attribution_stamp(c.t), c.stamp);
  }
  const vault::local_time t{2026, 5, 24, 16, 49, 0};
  EXPECT_EQ(vault::attribution_line(t), "**[[OSSEL]] \u00b7 2026-05-24 4:49 PM**");
  EXPECT_EQ(vault::attributed_block("idea", t), "**[[OSSEL]] \u00b7 2026-05-24 4:49 PM**\nidea\n");
  EXPECT_EQ(vault::format_created(t), "05/24/2026 4:49pm");
  EXPECT_EQ(vault::format_created({2026, 1, 2, 0, 3, 0}), "01/02/2026 12:03am");
}

TEST_F(Notes, ConditionalWriteComparesWithTheTextOnDisk) {
  EXPECT_EQ(vault::text_sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // A missing note counts as the empty text.
  EXPECT_EQ(vault::write_note_if_base("n.md", "one", vault::text_sha256("")), std::nullopt);
  EXPECT_EQ(text_of("n.md"), "one");
  EXPECT_EQ(vault::write_note_if_base("n.md", "two", vault::text_sha256("stale")), std::optional<std::string>("one"));
  EXPECT_EQ(text_of("n.md"), "one");
  EXPECT_EQ(vault::write_note_if_base("n.md", "two", vault::text_sha256("one")), std::nullopt);
  EXPECT_EQ(text_of("n.md"), "two");
  EXPECT_EQ(vault::write_note_if_base("missing.md", "x", vault::text_sha256("one")), std::optional<std::string>(""));
  EXPECT_FALSE(has("missing.md"));
}

// Read-change-write operations on one note from many threads never lose each other's changes.
TEST_F(Notes, ConcurrentChangesAreNotLost) {
  // Four even threads append and four odd threads patch under the Log heading, 25 times each.
  // Every tagged line must be present afterwards, which holds only if no read-change-write
  // overwrote another's result.
  note("shared.md", "## Log\n");
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string tag = "t" + std::to_string(t) + "-" + std::to_string(i);
        if (t % 2 == 0) vault::append_note("shared.md", "append " + tag + "\n");
        else vault::patch_section("shared.md", "## Log", "- patch " + tag);
      }
    });
  }
  for (auto &th : threads) th.join();
  const std::string text = text_of("shared.md");
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) {
      const std::string tag = "t" + std::to_string(t) + "-" + std::to_string(i);
      // The trailing newline in each expected line makes sure the line was written whole.
      EXPECT_NE(text.find((t % 2 == 0 ? "append " : "- patch ") + tag + "\n"), std::string::npos) << tag;
    }
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
