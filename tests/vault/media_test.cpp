/*
 * Tests the attachment helpers: the folder attachments go to, taken from the attachments_folder
 * entry of state.json in the app data directory; the kind given by the file extension; how new
 * file names are built; and how saving, lookup by path, listing and counting behave. The Media
 * fixture points both the app root and the vault root into a fresh temp_dir for each test, so
 * settings and files never carry over between tests. Tests that need no files on disk use plain
 * TEST.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "server/frame/app_paths.h"
#include "server/frame/pattern.h"
#include "server/frame/state.h"
#include "server/vault/media.h"
#include "server/vault/paths.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
namespace frame = ossel::frame;
namespace vault = ossel::vault;
using ossel::test::read_file;
using ossel::test::temp_dir;
using ossel::test::write_file;

namespace {

// A vault and an app root of its own for every test.
class Media : public ::testing::Test {
 protected:
  // Only the vault folder is created up front. System/Media stays absent so the tests can check
  // that listing never creates it.
  void SetUp() override {
    frame::set_app_root(tmp / "app");
    frame::set_vault_root(tmp / "vault");
    fs::create_directories(tmp / "vault");
  }
  fs::path vault_file(const std::string &rel) const { return tmp / "vault" / rel; }
  temp_dir tmp;
};

// Backdates a file's modification time by the given number of seconds from now, so listing order
// can be set without waiting.
void set_mtime(const fs::path &p, int seconds_ago) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

}  // namespace

// The folder comes from state.json on each call, so rewriting the file between cases changes the
// answer. A single name goes under System; a name with a slash is used from the vault root; outer
// slashes and spaces are trimmed, and backslashes count as slashes. For example,
// "\\Assets\\Pics\\" gives Assets/Pics. A blank, separator-only, non-string or unparsable setting
// falls back to System/Media.
TEST_F(Media, FolderSettingIsReadAtEveryCall) {
  struct Case {
    const char *name;
    const char *state;  // state.json text; "" for no file
    const char *folder;
  } cases[] = {
      {"unset", "", "System/Media"},
      {"one name", R"({"attachments_folder": "Pictures"})", "System/Pictures"},
      {"nested path", R"({"attachments_folder": "Assets/Pictures"})", "Assets/Pictures"},
      {"slashes and spaces trimmed", R"({"attachments_folder": "  /Pictures/ "})", "System/Pictures"},
      {"backslashes", R"({"attachments_folder": "\\Assets\\Pics\\"})", "Assets/Pics"},
      {"blank", R"({"attachments_folder": "   "})", "System/Media"},
      {"only separators", R"({"attachments_folder": "//"})", "System/Media"},
      {"not a string", R"({"attachments_folder": 42})", "System/Media"},
      {"broken state file", "{not json", "System/Media"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file first keeps the previous case's setting out of the "unset" case.
    fs::remove(frame::data_dir() / "state.json");
    if (*c.state) write_file(frame::data_dir() / "state.json", c.state);
    EXPECT_EQ(vault::attachments_folder_name(), c.folder);
  }
}

// Kind comes from the last extension, ignoring letter case. ".png" and "..png" have no usable stem
// and give other, while ".hidden.png" is an image. An unknown last extension such as gz, a dot
// inside a folder part, or a trailing dot also gives other.
TEST(MediaKind, FromExtension) {
  struct Case {
    const char *name;
    const char *kind;
  } cases[] = {
      {"a.png", "image"},  {"b.JPEG", "image"},   {"c.svg", "image"},     {"d.MP4", "video"},
      {"e.m4v", "video"},  {"f.opus", "audio"},   {"g.Flac", "audio"},    {"h.txt", "other"},
      {"noext", "other"},  {".png", "other"},     {"..png", "other"},     {"a.tar.gz", "other"},
      {".hidden.png", "image"}, {"dir.mp4/file", "other"}, {"trailing.", "other"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vault::attachment_kind(c.name), c.kind);
  }
}

// std::tm counts years from 1900 and months from 0, so these fields mean 2026-05-21 15:30:42, the
// stamp seen in every expected name.
TEST(MediaNaming, CleansStemAndExtension) {
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 4;
  when.tm_mday = 21;
  when.tm_hour = 15;
  when.tm_min = 30;
  when.tm_sec = 42;
  // A name is stem, date-time stamp, the given suffix, then the extension. From the cases: runs of
  // spaces and each slash become one dash, outer dashes are trimmed, underscores and dots stay,
  // and a stem with nothing usable left becomes "screenshot". The extension is lower-cased and
  // loses leading dots, its slashes become dashes, and an empty one becomes png.
  struct Case {
    const char *name;
    const char *ext;
    const char *stem;  // nullptr: no stem given
    const char *expected;
  } cases[] = {
      {"spaces become one dash", "JPG", "Holiday photo", "Holiday-photo-2026-05-21-15-30-42-a3f0.jpg"},
      {"no stem", "png", nullptr, "screenshot-2026-05-21-15-30-42-a3f0.png"},
      {"blank stem", "png", "   ", "screenshot-2026-05-21-15-30-42-a3f0.png"},
      {"path in stem", "png", "../../evil", "..-..-evil-2026-05-21-15-30-42-a3f0.png"},
      {"only foreign letters", "png", "日記", "screenshot-2026-05-21-15-30-42-a3f0.png"},
      {"dashes trimmed", "png", "--a  b__c--", "a-b__c-2026-05-21-15-30-42-a3f0.png"},
      {"extension lower-cased", "PNG", "x", "x-2026-05-21-15-30-42-a3f0.png"},
      {"leading dots dropped", "..Mp3", "x", "x-2026-05-21-15-30-42-a3f0.mp3"},
      {"separators in extension", "png/../../x", "x", "x-2026-05-21-15-30-42-a3f0.png-..-..-x"},
      {"empty extension", "", "x", "x-2026-05-21-15-30-42-a3f0.png"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string_view> stem;
    if (c.stem) stem = c.stem;
    // The suffix is passed in explicitly, so the expected names are fixed strings.
    EXPECT_EQ(vault::new_attachment_name(c.ext, stem, when, "a3f0"), c.expected);
  }
}

// The saved file must hold exactly the given bytes, and listing before any save must not create
// the folder. The returned path is vault-relative and ends in a four-hex-digit suffix, which keeps
// two saves within one second apart.
TEST_F(Media, SaveWritesBytesUnchangedIntoTheFolder) {
  // The explicit length keeps the embedded zero bytes, which construction from a plain C string
  // would cut off.
  const std::string bytes("\x89PNG\r\n\x1a\n\0\0\xff tail", 16);
  EXPECT_FALSE(fs::exists(vault_file("System/Media")));  // listing never creates it
  EXPECT_TRUE(vault::list_attachments().empty());
  EXPECT_FALSE(fs::exists(vault_file("System/Media")));

  const auto rel = vault::save_attachment_from_bytes(bytes, "png", "clip");
  ASSERT_TRUE(rel);
  const frame::pattern shape(R"(System/Media/clip-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d-[0-9a-f]{4}\.png)");
  EXPECT_TRUE(shape.full_match(*rel)) << *rel;
  EXPECT_EQ(read_file(vault_file(*rel)), bytes);

  // Two saves in the same second get different names.
  const auto again = vault::save_attachment_from_bytes(bytes, "png", "clip");
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *rel);

  // Empty data saves nothing and returns an empty optional.
  EXPECT_FALSE(vault::save_attachment_from_bytes("", "png", "clip"));

  // The changed setting applies to the very next save, since the folder is read again on each
  // call. The stem is sanitised and the extension lower-cased as in the naming test.
  frame::set_key("attachments_folder", "Assets/Pictures");
  const auto moved = vault::save_attachment_from_bytes("x", "PNG", "../../evil");
  ASSERT_TRUE(moved);
  // rfind with position 0 is a starts-with check.
  EXPECT_EQ(moved->rfind("Assets/Pictures/..-..-evil-", 0), 0u) << *moved;
  EXPECT_TRUE(fs::is_regular_file(vault_file(*moved)));
  EXPECT_EQ(moved->substr(moved->size() - 4), ".png");
}

// A folder setting that leads outside the vault makes saving throw BAD_PATH before anything is
// created. Files placed there afterwards are neither listed nor counted.
TEST_F(Media, FolderOutsideTheVaultIsRefused) {
  frame::set_key("attachments_folder", "../outside");
  try {
    vault::save_attachment_from_bytes("x");
    FAIL() << "saved outside the vault";
  } catch (const frame::domain_error &e) {
    EXPECT_EQ(e.fault, frame::fault_kind::BAD_PATH);
  }
  EXPECT_FALSE(fs::exists(tmp / "outside"));
  write_file(tmp / "outside" / "a.png", "x");
  EXPECT_TRUE(vault::list_attachments().empty());
  EXPECT_EQ(vault::count_attachments_by_kind().all, 0u);
}

// attachment_abs maps a vault path to an absolute file path. Any existing vault file is found as
// is. A path under the older Attachments folder, backslashes accepted, falls back to the same base
// name in the current folder. Absolute, escaping and empty paths, a bare name and a folder all
// give an empty result rather than an error.
TEST_F(Media, FindsFilesUnderAnOlderFolderName) {
  write_file(vault_file("System/Media/x.png"), "x");
  write_file(vault_file("Notes/a.md"), "a");
  fs::create_directories(vault_file("Attachments/dir.png"));
  struct Case {
    const char *name;
    const char *path;
    const char *found;  // vault path found, nullptr for none
  } cases[] = {
      {"current folder", "System/Media/x.png", "System/Media/x.png"},
      {"older folder", "Attachments/x.png", "System/Media/x.png"},
      {"backslashes", "Attachments\\x.png", "System/Media/x.png"},
      {"absolute path is a bad path", "/Attachments/x.png", nullptr},
      {"any vault file", "Notes/a.md", "Notes/a.md"},
      {"missing", "Attachments/y.png", nullptr},
      {"no folder part", "x.png", nullptr},
      {"a folder is not a file", "Attachments/dir.png", nullptr},
      {"leaves the vault", "../x.png", nullptr},
      {"empty", "", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = vault::attachment_abs(c.path);
    if (!c.found) {
      // The streamed value is only evaluated when the expectation fails, that is when found holds
      // a path.
      EXPECT_FALSE(found) << *found;
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, vault_file(c.found));
  }
}

// Listing takes only regular files directly inside the folder. Dot-files, Thumbs.db and subfolders
// are skipped, and the rest are sorted newest first by modification time. The filters are all,
// images, videos and audio; an unknown one such as "pictures" acts like all.
TEST_F(Media, ListsAndCountsDirectFilesNewestFirst) {
  const fs::path dir = vault_file("System/Media");
  write_file(dir / "a.png", "aa");
  write_file(dir / "b.MP4", "bbbb");
  write_file(dir / "c.txt", "c");
  write_file(dir / ".hidden.png", "h");
  write_file(dir / "Thumbs.db", "t");
  write_file(dir / "sub" / "d.png", "d");
  // Ages of 30, 10 and 20 seconds give the order b.MP4, c.txt, a.png.
  set_mtime(dir / "a.png", 30);
  set_mtime(dir / "b.MP4", 10);
  set_mtime(dir / "c.txt", 20);

  const auto all = vault::list_attachments();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].basename, "b.MP4");
  EXPECT_EQ(all[0].rel_path, "System/Media/b.MP4");
  EXPECT_EQ(all[0].kind, "video");
  EXPECT_EQ(all[0].size, 4u);
  EXPECT_EQ(all[1].basename, "c.txt");
  EXPECT_EQ(all[1].kind, "other");
  EXPECT_EQ(all[2].basename, "a.png");
  EXPECT_GT(all[0].mtime, all[1].mtime);

  struct Case {
    const char *filter;
    std::size_t count;
  } filters[] = {{"all", 3}, {"images", 1}, {"videos", 1}, {"audio", 0}, {"pictures", 3}};
  for (const auto &f : filters) {
    SCOPED_TRACE(f.filter);
    EXPECT_EQ(vault::list_attachments(f.filter).size(), f.count);
  }
  EXPECT_EQ(vault::list_attachments("images")[0].basename, "a.png");

  // The all count includes files of kind other, so it is 3 although only two files are images or
  // videos.
  const auto counts = vault::count_attachments_by_kind();
  EXPECT_EQ(counts.all, 3u);
  EXPECT_EQ(counts.images, 1u);
  EXPECT_EQ(counts.videos, 1u);
  EXPECT_EQ(counts.audio, 0u);
}
