// What the server remembers of a note's text (its hash, beside the file's identity) decides a
// conditional save and a version tag only while the file is exactly as it was seen: another
// program's change, or a look taken too soon after the last change, makes it read the note again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "server/vault/known_text.h"
#include "server/vault/notes.h"
#include "tests/vault/vault_fixture.h"

namespace vault = ossel::vault;

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

std::int64_t nanos(const timespec &t) { return std::int64_t{t.tv_sec} * kSecond + t.tv_nsec; }

class KnownText : public ossel::test::vault_test {
 public:  // the cases name the outside changes by member pointer
  std::filesystem::path at(const std::string &rel) const { return root() / rel; }
  vault::file_identity id_of(const std::string &rel) const {
    const auto id = vault::identity_of(at(rel));
    EXPECT_TRUE(id) << rel;
    return id.value_or(vault::file_identity{});
  }
  // Another program rewrites the note in place (same inode), as rsync --inplace does.
  void rewrite_in_place(const std::string &rel, const std::string &text) const {
    const int fd = ::open(at(rel).c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }
  // Another program replaces the note with a new file, as editors and sync tools do.
  void replace_by_rename(const std::string &rel, const std::string &text) const {
    const auto tmp = at(rel + ".tmp");
    ossel::test::write_file(tmp, text);
    ASSERT_EQ(std::rename(tmp.c_str(), at(rel).c_str()), 0);
  }
};

TEST_F(KnownText, AHashIsKnownOnlyForTheIdentityItWasSeenWithAndOnlyOnceThatSettled) {
  note("a.md", "one");
  const auto id = id_of("a.md");
  const std::int64_t changed = std::max(nanos(id.mtime), nanos(id.ctime));
  auto other_size = id;
  other_size.size += 1;
  auto other_inode = id;
  other_inode.ino += 1;
  auto other_time = id;
  other_time.mtime.tv_nsec = (other_time.mtime.tv_nsec + 1) % kSecond;
  struct Case {
    const char *name;
    std::int64_t seen_at;
    vault::file_identity asked;
    bool known;
  } cases[] = {
      {"seen well after the last change", changed + kSecond, id, true},
      {"seen in the same moment as the change", changed, id, false},
      {"seen a few milliseconds after the change", changed + 5'000'000, id, false},
      {"the file has another size now", changed + kSecond, other_size, false},
      {"the file is another file now", changed + kSecond, other_inode, false},
      {"the file was written since", changed + kSecond, other_time, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    vault::remember_text_hash(at("a.md"), id, "remembered", c.seen_at);
    EXPECT_EQ(vault::known_text_hash(at("a.md"), c.asked), c.known ? std::optional<std::string>("remembered") : std::nullopt);
  }
  EXPECT_EQ(vault::known_text_hash(at("never-seen.md"), id), std::nullopt);
}

TEST_F(KnownText, AConditionalSaveTrustsTheKnownHashOnlyWhileTheFileIsUnchanged) {
  // A deliberately wrong remembered hash shows which way the compare went: trusted, it decides
  // alone; not trusted, the text on disk decides.
  struct Case {
    const char *name;
    void (KnownText::*outside)(const std::string &, const std::string &) const;  // nullptr: untouched
    const char *base;            // "remembered" or "disk": the hash the save names
    bool written;
    const char *reported_hash;   // in the 409: "remembered" or "disk"
  } cases[] = {
      {"unchanged file, the remembered hash matches: written without reading", nullptr, "remembered", true, nullptr},
      {"unchanged file, the disk's hash is no longer what is known: 409", nullptr, "disk", false, "remembered"},
      {"rewritten in place: the text decides", &KnownText::rewrite_in_place, "disk", true, nullptr},
      {"rewritten in place, the old memory is no base any more", &KnownText::rewrite_in_place, "remembered", false, "disk"},
      {"replaced by another file: the text decides", &KnownText::replace_by_rename, "disk", true, nullptr},
      {"replaced, the old memory is no base any more", &KnownText::replace_by_rename, "remembered", false, "disk"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    note("n.md", "on disk");
    vault::remember_text_hash(at("n.md"), id_of("n.md"), "remembered", vault::now_nanos() + kSecond);
    std::string disk_text = "on disk";
    if (c.outside) {
      disk_text = "changed, longer";
      (this->*c.outside)("n.md", disk_text);
    }
    const std::string disk_hash = vault::text_sha256(disk_text);
    const std::string base = std::string(c.base) == "disk" ? disk_hash : "remembered";
    const auto conflict = vault::write_note_if_hash("n.md", "saved", base);
    EXPECT_EQ(conflict.has_value(), !c.written);
    EXPECT_EQ(text_of("n.md"), c.written ? "saved" : disk_text);
    if (conflict) {
      EXPECT_EQ(conflict->text, disk_text);
      EXPECT_EQ(conflict->hash, std::string(c.reported_hash) == "disk" ? disk_hash : "remembered");
    }
  }
}

TEST_F(KnownText, ReadsAndConflictsReportTheHashOfTheirText) {
  const std::string bad = "ok \xff end";
  struct Case {
    const char *name;
    std::string on_disk;
    std::string shown;
    bool valid;
  } cases[] = {
      {"plain text", "some text\n", "some text\n", true},
      {"empty note", "", "", true},
      {"bad bytes are shown as U+FFFD and hashed as shown", bad, "ok \xEF\xBF\xBD end", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    note("r.md", c.on_disk);
    // Read twice: the second may answer from memory, and must answer the same.
    for (int round = 0; round < 2; ++round) {
      const auto v = vault::read_note_with_hash("r.md");
      EXPECT_EQ(v.text, c.shown);
      EXPECT_EQ(v.valid, c.valid);
      EXPECT_EQ(v.hash, vault::text_sha256(c.shown));
    }
  }
  // A conflict names the text on disk and its hash; a missing note is the empty text.
  note("c.md", "theirs");
  const auto conflict = vault::write_note_if_hash("c.md", "mine", vault::text_sha256("older"));
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict->text, "theirs");
  EXPECT_EQ(conflict->hash, vault::text_sha256("theirs"));
  const auto missing = vault::write_note_if_hash("gone.md", "mine", vault::text_sha256("older"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->text, "");
  EXPECT_EQ(missing->hash, vault::text_sha256(""));
  // Text that is not UTF-8 is refused whatever the base, as before.
  note("bad.md", bad);
  EXPECT_EQ(ossel::test::vault_error_of([&] { vault::write_note_if_hash("bad.md", "mine", vault::text_sha256(bad)); }).fault,
            ossel::frame::fault_kind::NOT_TEXT);
  EXPECT_EQ(text_of("bad.md"), bad);
}

}  // namespace
