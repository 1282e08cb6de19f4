/*
 * Checks how a vault path typed by a user resolves to an absolute path under the fixture's root(),
 * which spellings are refused and with what fault and message, and the helpers built on that
 * resolution. Refusals are caught through vault_error_of, which hands back the domain error so its
 * fault and what() text can be compared. The lock-key, exists and atomic_write tests all take
 * their path from abs_path, so they inherit its trimming, separator handling and refusals. The
 * write tests also check the new file's mode and use leftovers() to confirm that no temporary file
 * is left, including when a write fails.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "server/frame/file_lock.h"
#include "server/vault/paths.h"
#include "tests/support/unprivileged.h"
#include "tests/vault/vault_fixture.h"

namespace fs = std::filesystem;
namespace vault = ossel::vault;
using ossel::frame::fault_kind;
using ossel::test::vault_error_of;

namespace {

// Adds nothing to vault_test; these tests use its root(), note(), folder(), text_of() and
// leftovers().
class Paths : public ossel::test::vault_test {};

TEST_F(Paths, ResolvesInsideTheVaultOrRefuses) {
  // Each case either resolves, with inside set and error null, or is refused, with inside null and
  // error holding the message.
  struct Case {
    const char *name;
    const char *path;
    const char *inside;  // vault path it resolves to; nullptr when refused
    const char *error;   // the refusal text
  } cases[] = {
      {"plain", "Notes/a.md", "Notes/a.md", nullptr},
      {"surrounding spaces", " Notes/a.md ", "Notes/a.md", nullptr},
      {"backslashes", "Dailies\\2026-05-01.md", "Dailies/2026-05-01.md", nullptr},
      {"dot-dot that stays inside", "a/../x.md", "x.md", nullptr},
      {"repeated separators", "a//b/./c.md", "a/b/c.md", nullptr},
      {"the root itself", ".", "", nullptr},
      {"empty", "", nullptr, "empty vault path"},
      {"only spaces", "   ", nullptr, "empty vault path"},
      {"only white space of other kinds", "\t\n\u3000", nullptr, "empty vault path"},
      {"parent", "../x.md", nullptr, "path escapes the vault: '../x.md'"},
      {"parent through a folder", "a/../../x.md", nullptr, "path escapes the vault: 'a/../../x.md'"},
      {"absolute", "/etc/passwd", nullptr, "path escapes the vault: '/etc/passwd'"},
      {"backslash escape shown as passed", "a\\..\\..\\x.md", nullptr, "path escapes the vault: 'a\\\\..\\\\..\\\\x.md'"},
      {"untrimmed in the message", " ../x.md ", nullptr, "path escapes the vault: ' ../x.md '"},
      {"sibling sharing the root's name as a prefix", "../vault2/x.md", nullptr,
       "path escapes the vault: '../vault2/x.md'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The "." case resolves to the empty vault path, so its absolute path must be root() itself
    // rather than root() / "" with a trailing separator. Other cases compare against the
    // normalised join, e.g. "a/../x.md" gives root()/x.md.
    if (c.inside) {
      const fs::path p = vault::abs_path(c.path);
      EXPECT_EQ(vault::vault_path_of(p), c.inside);
      EXPECT_EQ(p, *c.inside ? (root() / c.inside).lexically_normal() : root());
    } else {
      // A refused path must raise BAD_PATH. The message quotes the input as passed, untrimmed and
      // with each backslash doubled, in the form quoted() produces below.
      const auto e = vault_error_of([&] { vault::abs_path(c.path); });
      EXPECT_EQ(e.fault, fault_kind::BAD_PATH);
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST_F(Paths, ControlCharactersAreRefused) {
  using namespace std::string_literals;
  // The path is a std::string, and the cases use the s suffix, so embedded NUL bytes survive. As
  // const char*, "keep.md\0zzz" would reach abs_path as plain "keep.md".
  struct Case {
    const char *name;
    std::string path;
    const char *error;
  } cases[] = {
      {"NUL alone (would name the root at the system call)", "\0"s,
       "control character in vault path: '\\x00'"},
      {"NUL cutting a name short", "keep.md\0zzz"s, "control character in vault path: 'keep.md\\x00zzz'"},
      {"NUL before an extension", "nul2.md\0.txt"s, "control character in vault path: 'nul2.md\\x00.txt'"},
      {"line feed inside", "a\nb.md", "control character in vault path: 'a\\nb.md'"},
      {"trailing line feed", "a.md\n", "control character in vault path: 'a.md\\n'"},
      {"escape", "a\x1b[0m.md", "control character in vault path: 'a\\x1b[0m.md'"},
      {"unit separator", "a\x1f.md", "control character in vault path: 'a\\x1f.md'"},
      {"delete", "a\x7f.md", "control character in vault path: 'a\\x7f.md'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = vault_error_of([&] { vault::abs_path(c.path); });
    EXPECT_EQ(e.fault, fault_kind::BAD_PATH);
    EXPECT_EQ(std::string(e.what()), c.error);
  }
  // Bytes from multi-byte UTF-8 characters are not treated as control characters: this name
  // resolves and round-trips unchanged.
  EXPECT_EQ(vault::vault_path_of(vault::abs_path("caf\xc3\xa9 \xe2\x80\x94 plan.md")), "caf\xc3\xa9 \xe2\x80\x94 plan.md");
}

TEST_F(Paths, EverySpellingOfANoteTakesOneLock) {
  // The key for the plain spelling is the reference that each other spelling below must match.
  const std::string key = ossel::frame::lock_key(vault::abs_path("a/b.md"));
  // Leading "./", a folder undone by "..", backslashes, doubled separators, surrounding spaces and
  // "/./" all normalise to a/b.md before the key is taken.
  for (const char *spelling : {"a/b.md", "./a/b.md", "x/../a/b.md", "a\\b.md", "a//b.md", " a/b.md ", "a/./b.md"}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(ossel::frame::lock_key(vault::abs_path(spelling)), key);
  }
  // A trailing separator on an absolute path still yields the same key.
  EXPECT_EQ(ossel::frame::lock_key(root() / "a" / "b.md" / ""), key);
  // Keys keep letter case, so a/B.md locks separately from a/b.md.
  EXPECT_NE(ossel::frame::lock_key(vault::abs_path("a/B.md")), key);
}

TEST_F(Paths, QuotedForm) {
  struct Case {
    const char *name;
    const char *text;
    const char *shown;
  } cases[] = {
      {"plain", "Notes/Ideas.md", "'Notes/Ideas.md'"},
      {"single quote switches to double quotes", "today's plan.md", "\"today's plan.md\""},
      {"both quotes: single quotes, escaped", "a'b\"c", "'a\\'b\"c'"},
      {"backslash doubled", "a\\b.md", "'a\\\\b.md'"},
      {"tab, line feed, carriage return", "a\tb\nc\rd", "'a\\tb\\nc\\rd'"},
      {"other control characters", "a\x01" "b\x7f", "'a\\x01b\\x7f'"},
      {"non-ASCII letters unchanged", "Zoë/日本.md", "'Zoë/日本.md'"},
      {"line separator escaped", "a\u2028b", "'a\\u2028b'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vault::quoted(c.text), c.shown);
  }
}

// exists goes through the same resolution as abs_path: " a.md " is trimmed and "../a.md" is
// refused. It is true only for a regular file, so a folder named x.md counts as absent.
TEST_F(Paths, ExistsIsForRegularFilesOnly) {
  note("a.md", "x");
  folder("x.md");
  EXPECT_TRUE(vault::exists("a.md"));
  EXPECT_TRUE(vault::exists(" a.md "));
  EXPECT_FALSE(vault::exists("x.md"));
  EXPECT_FALSE(vault::exists("missing.md"));
  EXPECT_EQ(vault_error_of([] { vault::exists("../a.md"); }).fault, fault_kind::BAD_PATH);
}

TEST_F(Paths, AtomicWriteCreatesFoldersAndKeepsBytes) {
  const auto p = vault::abs_path("deep/er/n.md");
  const std::string crlf = "line one\r\nline two\r\n\xc3\xa9";
  // The missing folders deep and deep/er are created on the way. The bytes are written as given,
  // CR LF included, and read_raw returns exactly the same bytes.
  vault::atomic_write(p, crlf);
  EXPECT_EQ(text_of("deep/er/n.md"), crlf);
  EXPECT_EQ(vault::read_raw(p), crlf);
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // umask can only be read by setting it, so it is set to 0 and put back on the next line.
  const mode_t um = ::umask(0);
  ::umask(um);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~um);  // a new note gets the usual mode, as any editor's would
  // A successful write leaves no temporary file in the vault.
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Paths, ReadRawRefusesMissingAndUndecodable) {
  EXPECT_EQ(vault_error_of([&] { vault::read_raw(root() / "none.md"); }).fault, fault_kind::MISSING);
  // These bytes cannot be decoded as text, so read_raw refuses them with NOT_TEXT instead of
  // returning them.
  note("bad.md", "ok \xff\xfe");
  const auto e = vault_error_of([&] { vault::read_raw(root() / "bad.md"); });
  EXPECT_EQ(e.fault, fault_kind::NOT_TEXT);
}

// Each failure leaves the old note as it was and no temporary file behind.
TEST_F(Paths, AtomicWriteFailuresLeaveOldNoteAndNoTemporaryFile) {
  note("keep.md", "old text");

  {
    SCOPED_TRACE("parent is a file");
    // keep.md is a file, so no folder keep.md can exist to hold inner.md. The fault is SYSTEM, and
    // keep.md keeps its old text.
    const auto e = vault_error_of([&] { vault::atomic_write(vault::abs_path("keep.md/inner.md"), "new"); });
    EXPECT_EQ(e.fault, fault_kind::SYSTEM);
    EXPECT_EQ(text_of("keep.md"), "old text");
  }
  {
    SCOPED_TRACE("target is a folder: the final rename fails after the temporary file exists");
    folder("box.md");
    note("box.md/child.md", "c");
    // A non-empty folder cannot be replaced by a note; the refusal is FOLDER, and the folder's
    // child survives.
    const auto e = vault_error_of([&] { vault::atomic_write(vault::abs_path("box.md"), "new"); });
    EXPECT_EQ(e.fault, fault_kind::FOLDER);
    EXPECT_EQ(text_of("box.md/child.md"), "c");
  }
  {
    SCOPED_TRACE("writing the content fails half way (file size limit)");
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. Ignoring
    // the signal turns it into a failed write that atomic_write must report.
    auto *prev = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Four bytes lets the write start but not finish the 22-byte text.
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto e = vault_error_of([&] { vault::atomic_write(vault::abs_path("keep.md"), "a much longer new text"); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, prev);
    EXPECT_EQ(e.fault, fault_kind::SYSTEM);
    EXPECT_EQ(text_of("keep.md"), "old text");
  }
  // The streamed leftovers().front() is only evaluated when the list is non-empty, that is, when
  // the expectation fails.
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

TEST_F(Paths, AtomicWriteIntoReadOnlyFolder) {
  folder("ro");
  note("ro/n.md", "old");
  // Without write permission on ro, no temporary file can be created beside n.md.
  fs::permissions(root() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  // Run as an ordinary user: root would write into the read-only folder regardless.
  const int status = ossel::test::run_unprivileged(tmp.path(), [] {
    try {
      vault::atomic_write(vault::abs_path("ro/n.md"), "new");
    } catch (const ossel::frame::domain_error &e) {
      return e.fault == fault_kind::SYSTEM ? 0 : 2;
    }
    return 1;  // written although the folder is read-only
  });
  // Write permission is restored before the checks, so the folder is writable again whatever the
  // outcome.
  fs::permissions(root() / "ro", fs::perms::owner_all);
  EXPECT_EQ(status, 0) << "1: the write went through, 2: not a system error";
  EXPECT_EQ(text_of("ro/n.md"), "old");
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
