// A vault on another file system than the data folder: deletes copy into the trash, check the
// copy and only then remove; restores come back the same way, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/sidecar.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using ossel::test::json_of;
using ossel::test::read_file;
using ossel::test::sidecar;
using ossel::test::sidecar_options;
using ossel::test::write_file;

namespace {

// A temporary folder in memory (tmpfs), removed at the end.
struct shm_dir {
  // Stays empty when mkdtemp fails; the test then skips.
  fs::path path;
  shm_dir() {
    // mkdtemp overwrites the XXXXXX in place, hence a mutable string and data().
    std::string tmpl = "/dev/shm/ossel-test-XXXXXX";
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  ~shm_dir() {
    std::error_code ec;
    // The error_code overload, so cleanup in the destructor cannot throw.
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// Gives 0 when stat fails; st_dev tells file systems apart.
dev_t device_of(const fs::path &p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_dev : 0;
}

TEST(TrashAcrossDisks, AFolderAndANoteGoAndComeBackWhole) {
  shm_dir vault;
  if (vault.path.empty()) GTEST_SKIP() << "no /dev/shm here";
  sidecar_options opts;
  // Points the notes folder at the tmpfs folder through the saved state.
  opts.state_json = ordered_json{{"notes_folder", vault.path.string()}}.dump();
  sidecar s(opts);
  // On the same device a plain rename would do, and the copy-then-remove path would go untested.
  if (device_of(vault.path) == device_of(s.data_dir())) GTEST_SKIP() << "/dev/shm is on the data folder's disk";
  write_file(vault.path / "Proj/a.md", "a\r\n");
  // A CRLF note and a 200000-byte note check that the copies are byte-exact.
  write_file(vault.path / "Proj/deep/b.md", std::string(200000, 'b'));
  write_file(vault.path / "n.md", "note");
  ::chmod((vault.path / "n.md").c_str(), 0640);
  auto cli = s.client();

  auto res = cli.Delete("/folder?path=Proj");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(json_of(res), (ordered_json{{"ok", true}, {"removed", true}}));
  res = cli.Delete("/note?path=n.md");
  ASSERT_TRUE(res);
  EXPECT_EQ(json_of(res), (ordered_json{{"ok", true}, {"removed", true}}));
  EXPECT_FALSE(fs::exists(vault.path / "Proj"));
  EXPECT_FALSE(fs::exists(vault.path / "n.md"));

  const auto items = json_of(cli.Get("/trash"))["items"];
  ASSERT_EQ(items.size(), 2u);
  // n.md was deleted after Proj, so it is listed first.
  EXPECT_EQ(items[0]["path"], "n.md");  // newest first
  for (const auto &item : items) {
    res = cli.Post("/trash/restore", ordered_json{{"id", item["id"]}}.dump(), "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(json_of(res)["path"], item["path"]);
  }
  EXPECT_EQ(read_file(vault.path / "Proj/a.md"), "a\r\n");
  EXPECT_EQ(read_file(vault.path / "Proj/deep/b.md"), std::string(200000, 'b'));
  EXPECT_EQ(read_file(vault.path / "n.md"), "note");
  EXPECT_EQ(ossel::test::mode_of(vault.path / "n.md"), 0640u);
  EXPECT_TRUE(json_of(cli.Get("/trash"))["items"].empty());
}

}  // namespace
