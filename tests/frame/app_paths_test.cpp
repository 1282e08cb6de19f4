// Where the app keeps its notes: the vault root chosen from the setting, and the seed vault copied
// in once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "server/frame/app_paths.h"
#include "tests/support/temp_dir.h"

namespace frame = ossel::frame;
using ossel::test::read_file;
using ossel::test::temp_dir;
using ossel::test::write_file;

// The setting is used only when it names an existing directory; empty text, a missing path or a
// regular file all fall back to the default.
TEST(AppPaths, VaultRootFallsBackToDefault) {
  temp_dir tmp;
  write_file(tmp / "file.txt", "x");
  std::filesystem::create_directories(tmp / "custom");
  const auto def = tmp / "default";
  struct Case {
    const char *name;
    std::string value;
    std::filesystem::path want;
  } cases[] = {
      {"empty", "", def},
      {"missing", (tmp / "nope").string(), def},
      {"a file", (tmp / "file.txt").string(), def},
      {"existing folder", (tmp / "custom").string(), tmp / "custom"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frame::choose_vault_root(c.value, def), c.want);
  }
}

// .gitkeep placeholders are not copied, but the folders holding them are created.
TEST(AppPaths, SeedingLeavesOutPlaceholdersAndNeverCopiesTwice) {
  temp_dir tmp;
  write_file(tmp / "seed" / "Welcome.md", "hi");
  write_file(tmp / "seed" / "Dailies" / ".gitkeep", "");
  write_file(tmp / "seed" / "System" / "ChatLog" / ".gitkeep", "");
  frame::seed_default_vault(tmp / "seed", tmp / "vault");
  EXPECT_EQ(read_file(tmp / "vault" / "Welcome.md"), "hi");
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "vault" / "System" / "ChatLog"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "vault" / "Dailies" / ".gitkeep"));
  // After seeding once, a file deleted from the vault is not brought back by seeding again.
  std::filesystem::remove(tmp / "vault" / "Welcome.md");
  frame::seed_default_vault(tmp / "seed", tmp / "vault");
  EXPECT_FALSE(std::filesystem::exists(tmp / "vault" / "Welcome.md"));

  // With no seed folder the target is still created, empty; is_empty would throw if it did not
  // exist.
  frame::seed_default_vault(tmp / "no-seed", tmp / "empty");
  EXPECT_TRUE(std::filesystem::is_empty(tmp / "empty"));
}
