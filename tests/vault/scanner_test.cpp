// The note scanner: snapshot names, what a note gained, which notes changed lately (with a fixed
// `now`), and the bounded recent-changes section with its snapshot refresh.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "server/frame/app_paths.h"
#include "server/vault/logs.h"
#include "server/vault/notes.h"
#include "server/vault/scanner.h"
#include "tests/support/temp_dir.h"

namespace vault = ossel::vault;
namespace frame = ossel::frame;
using ossel::test::read_file;
using ossel::test::temp_dir;
using ossel::test::write_file;

namespace {

class Scanner : public ::testing::Test {
 protected:
  // Snapshots land under the app root's data/note_snapshots; activity logs sit inside the vault
  // root.
  void SetUp() override {
    std::filesystem::create_directories(app.path() / "data");
    std::filesystem::create_directories(root.path());
    frame::set_app_root(app.path());
    frame::set_vault_root(root.path());
  }
  // Adds raw lines to a day's activity log (the real writer creates the log first).
  void activity(const vault::local_time &day, const std::string &raw) {
    // The real writer is called first so the day's log exists. The raw lines are then appended
    // after its setup entry, which names x, a path no test expects.
    vault::log_activity("setup", "x", day);
    const auto p = root.path() / vault::activity_path(day);
    write_file(p, read_file(p) + raw);
  }
  temp_dir app, root;
};

// Builds a local time in one fixed month and year, with zero seconds.
vault::local_time at(int day, int hour, int minute) { return vault::local_time{2026, 5, day, hour, minute, 0}; }

}  // namespace

// Each character outside the kept set becomes a single underscore, however many bytes it has: é,
// the space, '/' and Ü each give one. A digest of the whole path follows, so a/b.md and a_b.md,
// which flatten alike, still get different files.
TEST_F(Scanner, SnapshotFileNames) {
  struct Case {
    const char *name;
    const char *path;
    const char *file;
  } cases[] = {
      {"folder separator", "Research/Flow.md", "Research_Flow.md.cc9e6311.snap"},
      {"slash made underscore", "a/b.md", "a_b.md.c5c408ab.snap"},
      {"same first step, other digest", "a_b.md", "a_b.md.3dbf702f.snap"},
      {"one underscore per character", "Caf\u00e9 Notes/\u00dcber.md", "Caf__Notes__ber.md.5dcb2fef.snap"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vault::snapshot_file_name(c.path), c.file);
  }
}

TEST_F(Scanner, SnapshotRoundTripAndMissing) {
  // A note with no snapshot reads as empty; the second write below replaces the first.
  EXPECT_EQ(vault::read_snapshot("n.md"), "");
  vault::write_snapshot("n.md", "first\n");
  vault::write_snapshot("n.md", "é\n");
  EXPECT_EQ(vault::read_snapshot("n.md"), "é\n");
  EXPECT_TRUE(std::filesystem::exists(app.path() / "data" / "note_snapshots" / vault::snapshot_file_name("n.md")));
}

// new_lines lists current lines whose content, with trailing white space ignored, is absent from
// the snapshot. A line anywhere in the snapshot counts as seen, so moved lines are not new. A new
// line that repeats is listed each time. Blank lines are skipped. CR, LF and CR LF each end a
// line, so "a\rb\r\n" holds a and b.
TEST_F(Scanner, NewLines) {
  struct Case {
    const char *name;
    const char *snapshot;  // nullptr: none written
    const char *current;
    std::vector<std::string> expect;
  } cases[] = {
      {"one line gained", "a\n", "a\nb\n", {"b"}},
      {"trailing space ignored in snapshot", "a  \nb", "a\nb\n", {}},
      {"only trailing spaces changed", "a\nb\n", "a \t\nb  \n", {}},
      {"no snapshot: every non-blank line", nullptr, "x\n\n  \ny\n", {"x", "y"}},
      {"new line twice listed twice", "a\n", "a\nn\nn\n", {"n", "n"}},
      {"moved line counts as seen", "a\nb\n", "b\na\n", {}},
      {"CR and CR LF end lines", "a\rb\r\n", "a\r\nb\rc", {"c"}},
      {"leading space is kept", "x\n", "  x\n", {"  x"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so a case without a snapshot really has none.
    std::filesystem::remove_all(app.path() / "data" / "note_snapshots");
    if (c.snapshot) vault::write_snapshot("n.md", c.snapshot);
    EXPECT_EQ(vault::new_lines("n.md", std::string_view(c.current)), c.expect);
  }
}

TEST_F(Scanner, NewLinesReadsTheNote) {
  write_file(root.path() / "Notes/a.md", "one\ntwo\n");
  vault::write_snapshot("Notes/a.md", "one\n");
  EXPECT_EQ(vault::new_lines("Notes/a.md"), std::vector<std::string>{"two"});
  // A missing note and a folder give no lines, while a path leaving the vault is refused with
  // BAD_PATH.
  EXPECT_TRUE(vault::new_lines("Notes/missing.md").empty());
  EXPECT_TRUE(vault::new_lines("Notes").empty());
  try {
    vault::new_lines("../outside.md");
    ADD_FAILURE() << "a path leaving the vault must be refused";
  } catch (const frame::domain_error &e) {
    EXPECT_EQ(e.fault, frame::fault_kind::BAD_PATH);
  }
}

TEST_F(Scanner, RecentlyEditedLineShapes) {
  const auto now = at(23, 12, 0);
  activity(now,
           "2026-05-23 11:14 AM \u00b7 note renamed \u00b7 Old.md \u2192 New.md\n"
           "2026-05-23 11:15 AM \u00b7 note deleted \u00b7 Gone.md\n"
           "2026-05-23 11:16 AM \u00b7 task completed \u00b7 Task.md\n"
           "2026-05-23 11:17 am \u00b7 note edited \u00b7 Lower.md\n"
           "2026-05-23 11:18 AM \u00b7 note edited \u00b7 picture.png\n"
           "2026-05-23 13:18 PM \u00b7 note edited \u00b7 BadHour.md\n"
           "2026-02-30 11:18 AM \u00b7 note edited \u00b7 BadDate.md\n"
           "  2026-05-23 9:05 AM \u00b7 note moved \u00b7 a.md \u2192  Folder/a.MD  \n"
           "2026-05-23 11:20 AM \u00b7 note appended \u00b7 Many.md\n"
           "2026-05-23 10:20 AM \u00b7 note edited \u00b7 Many.md\n"
           "2026-05-23 11:40 AM \u00b7 note created \u00b7 Many.md\n");
  // Trace: renamed gives its new side, New.md. Deletions, task lines, lowercase "am", non-.md
  // files, hour 13 with PM and an impossible day are dropped. The indented 9:05 line with padded
  // arrow counts, trimmed to Folder/a.MD. Many.md appears once, at its latest time 11:40. Results
  // come newest first: 11:40, 11:14, 9:05.
  const auto entries = vault::recently_edited_notes(std::chrono::hours(24), now);
  std::vector<std::string> paths;
  for (const auto &e : entries) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"Many.md", "New.md", "Folder/a.MD"}));
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].when.hour, 11);
  EXPECT_EQ(entries[0].when.minute, 40);
}

TEST_F(Scanner, RecentlyEditedWindowCrossesMidnight) {
  const auto now = at(24, 0, 30);
  activity(at(23, 12, 0),
           "2026-05-23 11:00 PM \u00b7 note edited \u00b7 Late.md\n"
           "2026-05-23 10:00 PM \u00b7 note edited \u00b7 Early.md\n");
  activity(now, "2026-05-24 12:10 AM \u00b7 note edited \u00b7 Midnight.md\n");
  std::vector<std::string> paths;
  // From 00:30 a two-hour window reaches 22:30 the day before, so both days' logs are read. Late
  // at 23:00 is in, Early at 22:00 is out, and Midnight at 00:10 comes first.
  for (const auto &e : vault::recently_edited_notes(std::chrono::hours(2), now)) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"Midnight.md", "Late.md"}));
}

TEST_F(Scanner, RecentChangesSectionBoundsAndRefresh) {
  const auto now = at(23, 12, 0);
  std::string long_note;
  for (int i = 1; i <= 25; ++i) long_note += "line " + std::to_string(i) + "\n";
  write_file(root.path() / "Long.md", long_note);
  write_file(root.path() / "Open.md", "shown in the note view\n");
  write_file(root.path() / "Secret.md", "privacy : locked\n\nhidden line\n");
  activity(now,
           "2026-05-23 11:50 AM \u00b7 note edited \u00b7 Long.md\n"
           "2026-05-23 11:51 AM \u00b7 note edited \u00b7 Open.md\n"
           "2026-05-23 11:52 AM \u00b7 note edited \u00b7 Secret.md\n"
           "2026-05-23 11:53 AM \u00b7 note edited \u00b7 Missing.md\n");

  // Only Long.md is shown, capped at its first 20 lines. Open.md is the note being viewed,
  // Secret.md starts with a privacy: locked line, and Missing.md does not exist, so none of those
  // three get a snapshot.
  const std::string section = vault::recent_changes_section(std::string("Open.md"), now);
  std::string expect =
      "RECENT NOTE CHANGES (lines the user added since you last saw \u2014 bring up casually IF relevant, don't force "
      "it):\nLong.md:";
  for (int i = 1; i <= 20; ++i) expect += "\n  + line " + std::to_string(i);
  EXPECT_EQ(section, expect);
  EXPECT_EQ(vault::read_snapshot("Long.md"), long_note);
  EXPECT_EQ(vault::read_snapshot("Open.md"), "");
  EXPECT_EQ(vault::read_snapshot("Secret.md"), "");

  // The lines shown are not offered again; only what was added since.
  EXPECT_EQ(vault::recent_changes_section(std::string("Open.md"), now), "");
  write_file(root.path() / "Long.md", long_note + "line 26\n");
  // With no open note, only the line added since is listed under Long.md.
  EXPECT_NE(vault::recent_changes_section(std::nullopt, now).find("Long.md:\n  + line 26"), std::string::npos);
}

TEST_F(Scanner, RecentChangesSectionStopsAt1500Characters) {
  const auto now = at(23, 12, 0);
  // Each chunk is "N.md:" plus one line of 400 characters: 406 characters, 408 with its separator.
  std::string log;
  for (int i = 1; i <= 5; ++i) {
    const std::string path = std::to_string(i) + ".md";
    write_file(root.path() / path, std::string(400, 'a' + i) + "\n");
    log += "2026-05-23 11:" + std::to_string(10 + i) + " AM \u00b7 note edited \u00b7 " + path + "\n";
  }
  activity(now, log);
  const std::string section = vault::recent_changes_section(std::nullopt, now);
  // Newest first: 5, 4 and 3 fit (totals 406, 814, 1222); 2 would make 1224 + 406 = 1630.
  EXPECT_NE(section.find("5.md:"), std::string::npos);
  EXPECT_NE(section.find("3.md:"), std::string::npos);
  EXPECT_EQ(section.find("2.md:"), std::string::npos);
  // Only notes that made it into the section have their snapshots refreshed, so 2.md still has
  // none and its line stays pending.
  EXPECT_EQ(vault::read_snapshot("2.md"), "");
  EXPECT_NE(vault::read_snapshot("3.md"), "");
}

TEST_F(Scanner, SnapshotsAreReadableByTheirOwnerOnly) {
  // Under umask 022, a new file would normally get 0644, so a 0600 result comes from the snapshot
  // writer itself.
  const ossel::test::umask_scope um(022);
  // One left readable by an earlier version is made private when next written.
  write_file(vault::snapshot_path("old.md"), "old");
  ::chmod(vault::snapshot_path("old.md").c_str(), 0644);
  ::chmod(vault::snapshot_path("old.md").parent_path().c_str(), 0755);
  // Rewriting a snapshot narrows an existing 0644 file to 0600.
  vault::write_snapshot("old.md", "old, seen again");
  vault::write_snapshot("new.md", "new");
  EXPECT_EQ(ossel::test::mode_of(vault::snapshot_path("old.md")), 0600u);
  EXPECT_EQ(ossel::test::mode_of(vault::snapshot_path("new.md")), 0600u);
  EXPECT_EQ(vault::read_snapshot("old.md"), "old, seen again");
  EXPECT_EQ(vault::read_snapshot("new.md"), "new");
}

TEST_F(Scanner, TheSnapshotFolderIsCreatedPrivate) {
  const ossel::test::umask_scope um(022);
  vault::write_snapshot("a.md", "a");
  // The folder is created 0700 even though umask 022 would allow 0755.
  EXPECT_EQ(ossel::test::mode_of(app.path() / "data" / "note_snapshots"), 0700u);
  EXPECT_EQ(ossel::test::mode_of(vault::snapshot_path("a.md")), 0600u);
}
