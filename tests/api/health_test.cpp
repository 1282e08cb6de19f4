// What /health reports: the vault in use, whether it exists and how many notes it holds, fixed at
// start; and the vault an installed server seeds on its first start.
#include <gtest/gtest.h>

#include "tests/support/sidecar.h"

using ossel::test::json_of;
using ossel::test::sidecar;
using ossel::test::sidecar_options;
using ossel::test::write_file;

TEST(Health, ReportsDefaultVaultAndCountsNotes) {
  sidecar s;
  write_file(s.vault() / "a.md", "x");
  write_file(s.vault() / "System" / "ChatLog" / "2026-01-01.md", "x");
  write_file(s.vault() / ".git" / "x.md", "x");
  write_file(s.vault() / "b.txt", "x");
  auto cli = s.client();
  auto body = json_of(cli.Get("/health"));
  EXPECT_EQ(body["ok"], true);
  EXPECT_EQ(body["vault_path"], s.vault().string());
  EXPECT_EQ(body["vault_exists"], true);
  // Two notes: a.md and the ChatLog file; the file under .git and b.txt are not counted.
  EXPECT_EQ(body["note_count"], 2);
}

TEST(Health, NotesFolderIsFixedAtStart) {
  sidecar_options o;
  // Without seeding the vault folder is missing, so it reports not existing and zero notes.
  o.seed_default_vault = false;
  sidecar s(o);
  auto body = json_of(s.client().Get("/health"));
  EXPECT_EQ(body["vault_exists"], false);
  EXPECT_EQ(body["note_count"], 0);

  const auto custom = s.root() / "custom";
  std::filesystem::create_directories(custom);
  // Rewriting state.json while the server runs leaves vault_path unchanged; only the restart below
  // picks up the custom folder.
  write_file(s.data_dir() / "state.json", "{\"notes_folder\": \"" + custom.string() + "\"}");
  EXPECT_EQ(json_of(s.client().Get("/health"))["vault_path"], s.vault().string());
  s.stop();
  s.start();
  EXPECT_EQ(json_of(s.client().Get("/health"))["vault_path"], custom.string());
}

TEST(Health, InstalledModeSeedsOnceWithoutPlaceholders) {
  sidecar_options o;
  o.installed = true;
  // Installed mode seeds Welcome.md and three empty folders on the first start.
  sidecar s(o);
  const auto v = s.vault();
  EXPECT_EQ(json_of(s.client().Get("/health"))["vault_path"], v.string());
  EXPECT_TRUE(std::filesystem::is_regular_file(v / "Welcome.md"));
  for (const char *d : {"Dailies", "System/ChatLog", "System/Media"}) {
    SCOPED_TRACE(d);
    EXPECT_TRUE(std::filesystem::is_directory(v / d));
    EXPECT_TRUE(std::filesystem::is_empty(v / d));
  }
  std::filesystem::remove(v / "Welcome.md");
  s.stop();
  s.start();
  // After Welcome.md is deleted a restart does not bring it back, so seeding happens once.
  EXPECT_FALSE(std::filesystem::exists(v / "Welcome.md"));
}
