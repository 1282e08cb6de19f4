// Every file the server replaces is flushed, renamed into place, and then its folder flushed, in
// that order: otherwise a power cut can leave an empty or missing file where the old one was.
#include <gtest/gtest.h>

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
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
namespace frame = ossel::frame;
using namespace ossel;

namespace {

// One sync event seen by the observer: its kind and the path it touched.
struct step {
  frame::sync_step what;
  fs::path path;
};
// record captures nothing, so the log is global and each case clears it before writing.
std::vector<step> g_steps;

void record(frame::sync_step what, const fs::path &path) { g_steps.push_back({what, path}); }

class FlushOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both roots point into the temporary folder, so every target below lands under tmp.
    frame::set_app_root(tmp / "app");
    frame::set_vault_root(tmp / "vault");
    fs::create_directories(tmp / "vault");
    frame::set_sync_observer(record);
  }
  // The observer is removed so that later tests do not append to g_steps.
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
         // Adds a reminder at 09:00 on 2 January 2030, local time.
         day::reminders::add(std::chrono::local_days{std::chrono::year{2030} / 1 / 2} + std::chrono::hours{9}, "x");
       },
       "app/data/reminders.json"},
      {"a command", [] { assistant::commands::save("standup", "daily", "body"); }, "app/data/commands/standup.md"},
      {"the secrets file", [] { assistant::make_file_store()->set("api_key", "k"); }, "app/data/secrets.json"},
      {"the session token",
       [this] {
         ::unsetenv("OSSEL_TOKEN");
         // OSSEL_TOKEN is cleared first, so the outcome does not depend on the environment the
         // tests run in.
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
    // s points at the third-last entry, so s[0], s[1] and s[2] are the final three steps.
    const auto *s = &g_steps[g_steps.size() - 3];
    EXPECT_EQ(s[0].what, frame::sync_step::FILE_FLUSHED);
    EXPECT_EQ(s[0].path.parent_path(), target.parent_path());
    // The flushed file is a temporary sibling in the target's folder, so the rename that follows
    // stays within one folder.
    EXPECT_TRUE(frame::is_temp_name(s[0].path.filename().string())) << s[0].path;
    EXPECT_EQ(s[1].what, frame::sync_step::RENAMED);
    EXPECT_EQ(s[1].path, target);
    EXPECT_EQ(s[2].what, frame::sync_step::FOLDER_FLUSHED);
    EXPECT_EQ(s[2].path, target.parent_path());
    EXPECT_TRUE(fs::is_regular_file(target));
  }
}

}  // namespace
