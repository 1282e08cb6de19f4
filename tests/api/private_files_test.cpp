// What the server writes for itself is its user's alone, whatever the umask, while notes keep the
// user's own modes; and a link planted in place of a file it replaces redirects nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/sidecar.h"

namespace fs = std::filesystem;
using ossel::test::mode_of;
using ossel::test::read_file;
using ossel::test::sidecar;
using ossel::test::sidecar_options;
using ossel::test::umask_scope;
using ossel::test::write_file;

namespace {

// Every entry below `dir` whose mode is not `want_dir` (folders) or `want_file` (files).
std::vector<std::string> not_private(const fs::path &dir) {
  std::vector<std::string> out;
  for (const auto &e : fs::recursive_directory_iterator(dir)) {
    if (e.is_symlink()) continue;
    const unsigned want = e.is_directory() ? 0700u : 0600u;
    if (mode_of(e.path()) != want) out.push_back(e.path().lexically_relative(dir).string());
  }
  return out;
}

TEST(PrivateFiles, EverythingInTheDataFolderIsPrivateAndNotesKeepTheirModes) {
  umask_scope um(022);
  sidecar s;
  // Left readable by an earlier version: made private at the next start.
  write_file(s.data_dir() / "old/leftover.txt", "old");
  ::chmod((s.data_dir() / "old").c_str(), 0755);
  ::chmod((s.data_dir() / "old/leftover.txt").c_str(), 0644);
  s.stop();
  s.start();
  auto cli = s.client();
  auto ok = [](const httplib::Result &res) {
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200) << res->body;
  };
  write_file(s.vault() / "Proj/a.md", "a");
  write_file(s.vault() / "b.md", "b");
  ::chmod((s.vault() / "b.md").c_str(), 0644);
  ok(cli.Post("/note/save", R"({"path":"b.md","content":"b2"})", "application/json"));
  ok(cli.Post("/note/save", R"({"path":"new.md","content":"n"})", "application/json"));
  ok(cli.Delete("/note?path=new.md"));
  ok(cli.Delete("/folder?path=Proj"));
  ok(cli.Post("/settings", R"({"theme":"dark"})", "application/json"));

  EXPECT_EQ(mode_of(s.app_root()), 0700u);
  EXPECT_EQ(mode_of(s.data_dir()), 0700u);
  ASSERT_TRUE(fs::exists(s.data_dir() / "history"));
  ASSERT_TRUE(fs::exists(s.data_dir() / "trash"));
  EXPECT_EQ(not_private(s.data_dir()), std::vector<std::string>{});
  // The user's note keeps its mode; a new note gets the usual one.
  EXPECT_EQ(mode_of(s.vault() / "b.md"), 0644u);
  EXPECT_EQ(mode_of(s.vault()), 0755u);
}

TEST(PrivateFiles, ALinkInPlaceOfTheSessionTokenIsReplacedNotFollowed) {
  sidecar_options opts;
  opts.env["OSSEL_TOKEN"] = "";  // the server makes its own token file
  sidecar s(opts);
  s.stop();
  const fs::path target = s.root() / "precious.txt";
  write_file(target, "precious");
  fs::remove(s.data_dir() / "session-token");
  fs::create_symlink(target, s.data_dir() / "session-token");
  s.start();
  EXPECT_EQ(read_file(target), "precious");
  EXPECT_FALSE(fs::is_symlink(s.data_dir() / "session-token"));
  EXPECT_EQ(mode_of(s.data_dir() / "session-token"), 0600u);
  EXPECT_EQ(read_file(s.data_dir() / "session-token").size(), 65u);  // 64 hex digits and a newline
}

}  // namespace
