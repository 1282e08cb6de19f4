// The atomic write primitive: file modes, temporary names, links, and the start-up sweep.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "server/frame/atomic_file.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
namespace frame = ossel::frame;
using ossel::test::mode_of;
using ossel::test::read_file;
using ossel::test::temp_dir;
using ossel::test::umask_scope;
using ossel::test::write_file;

// Replacing a file keeps its existing mode whatever the umask. A new file gets 0666 masked by the
// umask, for example 022 gives 0644. OWNER_ONLY gives 0600 even when replacing a 0644 file.
TEST(AtomicFile, ModesOfReplacedAndNewFiles) {
  struct Case {
    const char *name;
    int existing;  // mode of the file before the write; -1: no file
    mode_t umask;
    frame::file_mode mode;
    unsigned want;
  } cases[] = {
      {"group-writable note stays so", 0664, 022, frame::file_mode::USUAL, 0664},
      {"private note stays private", 0600, 002, frame::file_mode::USUAL, 0600},
      {"read-only for others stays", 0640, 077, frame::file_mode::USUAL, 0640},
      {"new file under umask 022", -1, 022, frame::file_mode::USUAL, 0644},
      {"new file under umask 002", -1, 002, frame::file_mode::USUAL, 0664},
      {"new owner-only file", -1, 002, frame::file_mode::OWNER_ONLY, 0600},
      {"owner-only replaces a readable file", 0644, 022, frame::file_mode::OWNER_ONLY, 0600},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir tmp;
    const fs::path f = tmp / "sub" / "note.md";
    if (c.existing >= 0) {
      write_file(f, "old");
      ASSERT_EQ(::chmod(f.c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    // Set after the old file is written so only the atomic write runs under it.
    umask_scope um(c.umask);
    frame::write_file_atomic(f, "new text", {c.mode});
    EXPECT_EQ(read_file(f), "new text");
    EXPECT_EQ(mode_of(f), c.want);
  }
}

TEST(AtomicFile, TemporaryFileIsNeverNamedLikeANote) {
  temp_dir tmp;
  const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(in, 0);
  // IN_CREATE reports every name made in the folder. A rename onto a.md reports as a move, not a
  // creation, so only the temporary files show up.
  ASSERT_GE(::inotify_add_watch(in, tmp.path().c_str(), IN_CREATE), 0);
  frame::write_file_atomic(tmp / "a.md", "text");
  frame::write_file_atomic(tmp / "a.md", "again");
  std::vector<std::string> created;
  alignas(inotify_event) char buf[4096];
  // The descriptor is non-blocking, so read returns -1 once drained and the loop ends; each record
  // is a header plus len bytes of name.
  for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;)
    for (char *p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(p)->len)
      created.emplace_back(reinterpret_cast<inotify_event *>(p)->name);
  ::close(in);
  ASSERT_EQ(created.size(), 2u);  // one temporary file per write; the rename creates nothing
  for (const auto &name : created) {
    EXPECT_TRUE(name.starts_with(".osseltmp-") && name.ends_with(".tmp")) << name;
    EXPECT_TRUE(frame::is_temp_name(name)) << name;
  }
  // After both writes only a.md is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, WritingThroughALinkReplacesItsTargetAndKeepsTheLink) {
  temp_dir tmp;
  write_file(tmp / "outside" / "real.md", "old");
  fs::create_directories(tmp / "vault");
  fs::create_symlink(tmp / "outside" / "real.md", tmp / "vault" / "link.md");
  // The link's target gets the new text while the link itself stays a link.
  frame::write_file_atomic(tmp / "vault" / "link.md", "new");
  EXPECT_TRUE(fs::is_symlink(tmp / "vault" / "link.md"));
  EXPECT_EQ(read_file(tmp / "outside" / "real.md"), "new");
}

// A temp name is ".osseltmp-", exactly twelve lowercase hex digits, then .tmp, .md, .json or
// .md.tmp. Capitals, eleven digits, a missing leading dot or another extension do not match.
TEST(AtomicFile, TempNames) {
  struct Case {
    const char *name;
    bool temp;
  } cases[] = {
      {".osseltmp-0123456789ab.tmp", true},  {".osseltmp-0123456789ab.md", true},
      {".osseltmp-0123456789ab.json", true}, {".osseltmp-0123456789ab.md.tmp", true},
      {".osseltmp-plans.md", false},          {".osseltmp-0123456789AB.tmp", false},
      {".osseltmp-0123456789ab.txt", false},  {"osseltmp-0123456789ab.tmp", false},
      {".osseltmp-0123456789a.tmp", false},   {"note.md", false},
  };
  for (const auto &c : cases) EXPECT_EQ(frame::is_temp_name(c.name), c.temp) << c.name;
}

// The sweep descends into nested and hidden folders and returns how many files it removed, three
// here. It does not follow the directory link to "outside", and a missing folder gives 0.
TEST(AtomicFile, SweepRemovesOnlyTemporaryFilesAndStaysInsideTheFolder) {
  temp_dir tmp;
  const fs::path v = tmp / "vault";
  const std::vector<std::string> litter = {".osseltmp-0123456789ab.md", "deep/er/.osseltmp-aaaaaaaaaaaa.tmp",
                                           ".hidden/.osseltmp-bbbbbbbbbbbb.json"};
  const std::vector<std::string> kept = {"a.md", ".osseltmp-plans.md", "deep/er/b.md", "deep/x.tmp"};
  for (const auto &f : litter) write_file(v / f, "half");
  for (const auto &f : kept) write_file(v / f, "keep");
  write_file(tmp / "outside" / ".osseltmp-cccccccccccc.tmp", "not ours to sweep");
  fs::create_directory_symlink(tmp / "outside", v / "linked");

  EXPECT_EQ(frame::sweep_temp_files(v), litter.size());
  for (const auto &f : litter) EXPECT_FALSE(fs::exists(v / f)) << f;
  for (const auto &f : kept) EXPECT_EQ(read_file(v / f), "keep") << f;
  EXPECT_TRUE(fs::exists(tmp / "outside" / ".osseltmp-cccccccccccc.tmp"));
  EXPECT_EQ(frame::sweep_temp_files(tmp / "missing"), 0u);
}

TEST(AtomicFile, OwnerOnlyFilesReplaceALinkAndMakePrivateFolders) {
  temp_dir tmp;
  umask_scope um(022);
  write_file(tmp / "outside.txt", "precious");
  fs::create_directories(tmp / "data");
  fs::create_symlink(tmp / "outside.txt", tmp / "data" / "state.json");
  // OWNER_ONLY replaces the link itself instead of writing through it, leaving the linked file
  // untouched.
  frame::write_file_atomic(tmp / "data" / "state.json", "{}", {frame::file_mode::OWNER_ONLY});
  EXPECT_EQ(read_file(tmp / "outside.txt"), "precious");
  EXPECT_FALSE(fs::is_symlink(tmp / "data" / "state.json"));
  EXPECT_EQ(read_file(tmp / "data" / "state.json"), "{}");
  // Reading one back never follows a link either.
  fs::create_symlink(tmp / "outside.txt", tmp / "data" / "linked.json");
  // A link or a missing file both read as nullopt.
  EXPECT_EQ(frame::read_own_file(tmp / "data" / "linked.json"), std::nullopt);
  EXPECT_EQ(frame::read_own_file(tmp / "data" / "state.json"), "{}");
  EXPECT_EQ(frame::read_own_file(tmp / "data" / "missing.json"), std::nullopt);

  // Missing parent folders are created as 0700 even under umask 022.
  frame::write_file_atomic(tmp / "data" / "new" / "deeper" / "f", "x", {frame::file_mode::OWNER_ONLY});
  EXPECT_EQ(mode_of(tmp / "data" / "new"), 0700u);
  EXPECT_EQ(mode_of(tmp / "data" / "new" / "deeper"), 0700u);
  EXPECT_EQ(mode_of(tmp / "data" / "new" / "deeper" / "f"), 0600u);
  // A file where a folder must go is an error, never a folder made of it.
  write_file(tmp / "data" / "blocked", "file");
  // A regular file in a parent's place makes the write throw filesystem_error and leaves that file
  // as it was.
  EXPECT_THROW(frame::write_file_atomic(tmp / "data" / "blocked" / "f", "x", {frame::file_mode::OWNER_ONLY}),
               fs::filesystem_error);
  EXPECT_EQ(read_file(tmp / "data" / "blocked"), "file");
}
