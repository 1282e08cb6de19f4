// Files changed on disk reach the page over the event stream at once, as "vault" events.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/day/day_support.h"

using ossel::test::event_reader;
using ossel::test::sidecar;
using ossel::test::write_file;
using json = nlohmann::ordered_json;

namespace {

bool names(const json &list, const std::string &item) { return std::find(list.begin(), list.end(), item) != list.end(); }

// The first "vault" event naming `path`, skipping others; nullopt when none comes before the deadline.
std::optional<json> vault_event_naming(event_reader &events, const std::string &path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto e = events.next(left);
    if (!e) return std::nullopt;
    if ((*e)["kind"] == "vault" && names((*e)["paths"], path)) return e;
  }
  return std::nullopt;
}

TEST(VaultEvents, FilesWrittenInTheVaultAreNamedOnTheStream) {
  sidecar s;
  event_reader events(s.port(), "", true);
  auto open = events.next();
  ASSERT_TRUE(open);
  ASSERT_EQ((*open)["kind"], "open");

  // The sync tools' own files and dot-folders come first: the note's event must not name them.
  write_file(s.vault() / ".stfolder/x", "");
  write_file(s.vault() / "Work/.syncthing.Plan.md.tmp", "partial");
  write_file(s.vault() / ".git/objects/ab", "blob");
  write_file(s.vault() / "Work/Plan.md", "from another device");
  auto e = vault_event_naming(events, "Work/Plan.md");
  ASSERT_TRUE(e) << events.raw();
  EXPECT_EQ((*e).size(), 3u) << e->dump();  // kind, paths, folders
  for (const auto &p : (*e)["paths"]) {
    const std::string path = p;
    EXPECT_EQ(path.find("/."), std::string::npos) << path;
    EXPECT_NE(path.front(), '.') << path;
  }
  EXPECT_TRUE(names((*e)["folders"], "Work")) << e->dump();

  // A folder moved by another program: both ends named, and its listings.
  std::filesystem::rename(s.vault() / "Work", s.vault() / "Done");
  e = vault_event_naming(events, "Done");
  ASSERT_TRUE(e) << events.raw();
  EXPECT_TRUE(names((*e)["paths"], "Work")) << e->dump();
  EXPECT_TRUE(names((*e)["folders"], "")) << e->dump();
  // The moved folder is still watched under its new name.
  write_file(s.vault() / "Done/Later.md", "x");
  ASSERT_TRUE(vault_event_naming(events, "Done/Later.md")) << events.raw();

  // Removed.
  std::filesystem::remove(s.vault() / "Done/Plan.md");
  ASSERT_TRUE(vault_event_naming(events, "Done/Plan.md")) << events.raw();
}

// Text another program writes is kept in history as soon as the watcher sees it.
TEST(VaultEvents, OutsideTextIsKeptWhenSeen) {
  sidecar s;
  event_reader events(s.port(), "", true);
  ASSERT_TRUE(events.next());
  auto cli = s.client();
  ASSERT_EQ(cli.Post("/note/save", json{{"path", "n.md"}, {"content", "typed here"}}.dump(), "application/json")->status,
            200);
  // The save's own event is out of the way once a later file's event has come.
  write_file(s.vault() / "marker.md", "x");
  ASSERT_TRUE(vault_event_naming(events, "marker.md"));
  write_file(s.vault() / "n.md", "synced over it");
  ASSERT_TRUE(vault_event_naming(events, "n.md"));
  // The history is written before the event goes out.
  const auto versions = ossel::test::json_of(cli.Get("/note/history?path=n.md"))["versions"];
  ASSERT_EQ(versions.size(), 2u) << versions.dump();
  EXPECT_EQ(versions[0]["source"], "external");
  EXPECT_EQ(versions[1]["source"], "editor");
  const auto mine = ossel::test::json_of(cli.Get("/note/version?path=n.md&id=" + versions[1]["id"].get<std::string>()));
  EXPECT_EQ(mine["content"], "typed here");
}

}  // namespace
