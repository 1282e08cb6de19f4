// What no request may do to the vault: act on a name a control character cut short, follow a
// link out of the vault when deleting, leave crash litter, or change a note's file mode. And every
// file the server replaces is flushed, renamed into place, and then its folder flushed, in that
// order: otherwise a power cut can leave an empty or missing file where the old one was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "server/assistant/commands.h"
#include "server/assistant/secrets.h"
#include "server/day/reminders.h"
#include "server/frame/app_paths.h"
#include "server/frame/atomic_file.h"
#include "server/frame/boundary.h"
#include "server/frame/state.h"
#include "server/vault/notes.h"
#include "tests/support/sidecar.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
namespace frame = ossel::frame;
using namespace ossel;
using nlohmann::ordered_json;
using ossel::test::json_of;
using ossel::test::mode_of;
using ossel::test::read_file;
using ossel::test::sidecar;
using ossel::test::write_file;

namespace {

// Every entry below `root` (links not followed), as relative paths: the vault's whole shape.
std::vector<std::string> tree(const fs::path &root) {
  std::vector<std::string> out;
  for (const auto &e : fs::recursive_directory_iterator(root)) out.push_back(e.path().lexically_relative(root));
  std::sort(out.begin(), out.end());
  return out;
}

class VaultSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(s.vault() / "keep.md", "keep me");
    write_file(s.vault() / "Notes/inner.md", "inner");
    write_file(s.vault() / "System/Media/pic.png", "png");
  }
  sidecar s;
  httplib::Client cli = s.client();
};

TEST_F(VaultSafety, ControlCharactersInPathsAreRefusedAndNothingIsTouched) {
  using namespace std::string_literals;
  const auto before = tree(s.vault());
  struct Case {
    const char *name;
    std::string method, target, body;
    const char *detail;  // substring of the refusal's detail
  } cases[] = {
      {"delete the vault through a NUL", "DELETE", "/folder?path=%00", "", "control character in vault path: '\\x00'"},
      {"delete a note cut short", "DELETE", "/note?path=keep.md%00zzz", "", "'keep.md\\x00zzz'"},
      {"read a note cut short", "GET", "/note?path=keep.md%00zzz", "", "'keep.md\\x00zzz'"},
      {"save a name cut short", "POST", "/note/save",
       ordered_json{{"path", "nul2.md\0.txt"s}, {"content", "x"}}.dump(), "'nul2.md\\x00.txt'"},
      {"save with a line feed", "POST", "/note/save", R"({"path":"a\nb.md","content":"x"})", "'a\\nb.md'"},
      {"make a folder", "POST", "/folder?path=new%01dir", "", "'new\\x01dir'"},
      {"list a folder", "GET", "/folder?path=Notes%00", "", "'Notes\\x00'"},
      {"rename", "POST", "/note/rename", R"({"path":"keep.md\u0000x","new_name":"z"})", "'keep.md\\x00x'"},
      {"privacy", "POST", "/note/privacy?path=keep.md%00x&value=locked", "", "'keep.md\\x00x'"},
      {"export", "POST", "/note/export-pdf?path=keep.md%00.md", "", "'keep.md\\x00.md'"},
      {"media file", "GET", "/media/file?path=System/Media/pic.png%00x", "", "'System/Media/pic.png\\x00x'"},
      {"media delete", "DELETE", "/media/file?path=System/Media/pic.png%00x", "", "'System/Media/pic.png\\x00x'"},
      {"media open", "POST", "/media/open?path=System/Media/pic.png%00x", "", "'System/Media/pic.png\\x00x'"},
      {"absolute file read", "GET", "/file/read-base64?path=/etc/hostname%00x", "",
       "control character in path: '/etc/hostname\\x00x'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Result res = c.method == "GET"      ? cli.Get(c.target)
                          : c.method == "DELETE" ? cli.Delete(c.target)
                                                 : cli.Post(c.target, c.body, "application/json");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 400);
    const auto detail = json_of(res)["detail"].get<std::string>();
    EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
  }
  EXPECT_EQ(tree(s.vault()), before);
  EXPECT_EQ(read_file(s.vault() / "keep.md"), "keep me");
  EXPECT_EQ(cli.Get("/health")->status, 200);
}

TEST_F(VaultSafety, LinksAreRemovedAndRenamedAsLinksNeverThroughThem) {
  const fs::path outside = s.root() / "outside";
  write_file(outside / "real.md", "real");
  write_file(outside / "dir/precious.md", "precious");
  fs::create_directory_symlink(outside / "dir", s.vault() / "linked-dir");
  fs::create_directory_symlink(outside / "dir", s.vault() / "Notes/inner-link");
  fs::create_symlink(outside / "real.md", s.vault() / "link.md");
  fs::create_symlink(outside / "real.md", s.vault() / "link2.md");

  // A folder holding a link to a folder outside: the folder goes, the outside stays.
  auto res = cli.Delete("/folder?path=Notes");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(json_of(res)["removed"], true);
  EXPECT_FALSE(fs::exists(fs::symlink_status(s.vault() / "Notes")));
  // The link itself named as the folder: only the link goes.
  EXPECT_EQ(json_of(cli.Delete("/folder?path=linked-dir"))["removed"], true);
  EXPECT_FALSE(fs::exists(fs::symlink_status(s.vault() / "linked-dir")));
  EXPECT_EQ(read_file(outside / "dir/precious.md"), "precious");

  // A note that is a link: deleting removes the link, renaming renames the link.
  EXPECT_EQ(json_of(cli.Delete("/note?path=link.md"))["removed"], true);
  EXPECT_FALSE(fs::exists(fs::symlink_status(s.vault() / "link.md")));
  res = cli.Post("/note/rename", R"({"path":"link2.md","new_name":"renamed"})", "application/json");
  EXPECT_EQ(json_of(res)["path"], "renamed.md");
  EXPECT_TRUE(fs::is_symlink(s.vault() / "renamed.md"));
  EXPECT_EQ(read_file(outside / "real.md"), "real");

  // Saving through a link writes the file it points at and keeps the link.
  res = cli.Post("/note/save", R"({"path":"renamed.md","content":"edited"})", "application/json");
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(fs::is_symlink(s.vault() / "renamed.md"));
  EXPECT_EQ(read_file(outside / "real.md"), "edited");
}

TEST_F(VaultSafety, CrashLitterIsSweptAtStartAndNeverListed) {
  s.stop();  // as a crash would: SIGKILL
  const std::vector<std::string> litter = {".osseltmp-0123456789ab.md", "Notes/.osseltmp-abcdefabcdef.tmp"};
  for (const auto &f : litter) write_file(s.vault() / f, "half a note");
  write_file(s.data_dir() / ".osseltmp-aaaaaaaaaaaa.json", "{\"half");
  s.start();
  for (const auto &f : litter) EXPECT_FALSE(fs::exists(s.vault() / f)) << f;
  EXPECT_FALSE(fs::exists(s.data_dir() / ".osseltmp-aaaaaaaaaaaa.json"));
  EXPECT_EQ(read_file(s.vault() / "keep.md"), "keep me");
  EXPECT_EQ(read_file(s.vault() / "Notes/inner.md"), "inner");

  // Litter that appears while the server runs is no note either.
  write_file(s.vault() / ".osseltmp-0123456789ab.md", "half a note");
  auto again = s.client();  // a new start listens on a new port
  const auto notes = json_of(again.Get("/notes"))["notes"];
  EXPECT_EQ(std::count(notes.begin(), notes.end(), ".osseltmp-0123456789ab.md"), 0) << notes.dump();
  EXPECT_EQ(json_of(again.Get("/search?q=half"))["results"].size(), 0u);
}

TEST_F(VaultSafety, SavesKeepTheNoteModeAndServerFilesStayPrivate) {
  ASSERT_EQ(::chmod((s.vault() / "keep.md").c_str(), 0664), 0);
  auto res = cli.Post("/note/save", R"({"path":"keep.md","content":"changed"})", "application/json");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(read_file(s.vault() / "keep.md"), "changed");
  EXPECT_EQ(mode_of(s.vault() / "keep.md"), 0664u);

  // A new note follows the server's umask (the test runner's, inherited).
  const mode_t um = ::umask(0);
  ::umask(um);
  cli.Post("/note/save", R"({"path":"fresh.md","content":"new"})", "application/json");
  EXPECT_EQ(mode_of(s.vault() / "fresh.md"), 0666u & ~um);

  // The server's own state stays readable by its owner only.
  res = cli.Post("/settings", R"({"theme":"dark"})", "application/json");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(mode_of(s.data_dir() / "state.json"), 0600u);
}

// ---- the order in which replaced files reach the disk ----------------------------------------

struct step {
  frame::sync_step what;
  fs::path path;
};
std::vector<step> g_steps;

void record(frame::sync_step what, const fs::path &path) { g_steps.push_back({what, path}); }

class FlushOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    frame::set_app_root(tmp / "app");
    frame::set_vault_root(tmp / "vault");
    fs::create_directories(tmp / "vault");
    frame::set_sync_observer(record);
  }
  void TearDown() override { frame::set_sync_observer(nullptr); }
  test::temp_dir tmp;
};

TEST_F(FlushOrder, EveryWriterFlushesTheFileThenRenamesThenFlushesTheFolder) {
  struct Case {
    const char *name;
    std::function<void()> write;
    fs::path target;  // relative to the temporary folder
  } cases[] = {
      {"a note", [] { vault::write_note("Notes/a.md", "text"); }, "vault/Notes/a.md"},
      {"settings", [] { frame::set_key("theme", "dark"); }, "app/data/state.json"},
      {"reminders",
       [] {
         day::reminders::add(std::chrono::local_days{std::chrono::year{2030} / 1 / 2} + std::chrono::hours{9}, "x");
       },
       "app/data/reminders.json"},
      {"a command", [] { assistant::commands::save("standup", "daily", "body"); }, "app/data/commands/standup.md"},
      {"the secrets file", [] { assistant::make_file_store()->set("api_key", "k"); }, "app/data/secrets.json"},
      {"the session token",
       [this] {
         ::unsetenv("OSSEL_TOKEN");
         frame::establish_access_token(tmp / "app" / "data");
       },
       "app/data/session-token"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    g_steps.clear();
    c.write();
    const fs::path target = tmp / c.target;
    // The last three steps concern the target; anything before them wrote other files.
    ASSERT_GE(g_steps.size(), 3u);
    const auto *s = &g_steps[g_steps.size() - 3];
    EXPECT_EQ(s[0].what, frame::sync_step::FILE_FLUSHED);
    EXPECT_EQ(s[0].path.parent_path(), target.parent_path());
    EXPECT_TRUE(frame::is_temp_name(s[0].path.filename().string())) << s[0].path;
    EXPECT_EQ(s[1].what, frame::sync_step::RENAMED);
    EXPECT_EQ(s[1].path, target);
    EXPECT_EQ(s[2].what, frame::sync_step::FOLDER_FLUSHED);
    EXPECT_EQ(s[2].path, target.parent_path());
    EXPECT_TRUE(fs::is_regular_file(target));
  }
}

}  // namespace
