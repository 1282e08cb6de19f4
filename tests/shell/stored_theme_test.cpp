// The stored theme the shell paints before the page loads: where the server keeps it, and how a
// missing or damaged file reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shell/src/stored_theme.h"
#include "tests/support/temp_dir.h"

namespace shell = ossel::shell;
using ossel::test::temp_dir;
using ossel::test::write_file;

TEST(StoredTheme, ReadsTheLightThemeOnlyWhenTheFileNamesIt) {
  struct Case {
    const char *name;
    const char *text;  // nullptr: no file
    bool light;
  };
  const Case cases[] = {
      {"no file yet (first start)", nullptr, false},
      {"light", R"({"theme": "light", "font_family": "Georgia"})", true},
      {"dark", R"({"theme": "dark"})", false},
      {"no theme key", R"({"notes_folder": "/x"})", false},
      {"theme not a string", R"({"theme": true})", false},
      {"other case is not the light theme", R"({"theme": "Light"})", false},
      {"half-written file", R"({"theme": "li)", false},
      {"not an object", R"(["light"])", false},
      {"empty file", "", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir tmp;
    const auto file = tmp / "data" / "state.json";
    if (c.text) write_file(file, c.text);
    EXPECT_EQ(shell::stored_theme_is_light(file), c.light);
  }
}

TEST(StoredTheme, FindsTheServersStateFileInstalledAndInDevelopment) {
  temp_dir tmp;
  const auto installed = tmp / "prefix" / "bin" / "ossel-sidecar";
  write_file(tmp / "prefix" / "share" / "ossel" / "seed-vault" / ".gitkeep", "");
  const auto dev = tmp / "build" / "server" / "ossel-sidecar";
  // A folder named bin without share/ossel beside it is a development build.
  const auto bare_bin = tmp / "other" / "bin" / "ossel-sidecar";

  const char *old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", (tmp / "xdg").c_str(), 1);
  EXPECT_EQ(shell::server_state_file(installed), tmp / "xdg" / "ossel" / "data" / "state.json");
  EXPECT_EQ(shell::server_state_file(dev), tmp / "build" / "server" / "data" / "state.json");
  EXPECT_EQ(shell::server_state_file(bare_bin), tmp / "other" / "bin" / "data" / "state.json");
  if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

// The window's colour before the page paints must be the page's own, or the start flashes.
TEST(StoredTheme, BackdropsMatchTheInterfacesViewBackground) {
  const std::string css = ossel::test::read_file(std::filesystem::path(OSSEL_SOURCE_DIR) / "ui" / "src" / "app.css");
  const auto view_bg = [&](const char *block) {
    const auto at = css.find(block);
    EXPECT_NE(at, std::string::npos) << block;
    const auto var = css.find("--view-bg: #", at);
    return std::stoul(css.substr(var + 12, 6), nullptr, 16);
  };
  EXPECT_EQ(shell::theme_backdrop(false), view_bg(":root {"));
  EXPECT_EQ(shell::theme_backdrop(true), view_bg(":root.theme-light {"));
}
