// Window size and position kept across runs, and the width cut back to the narrow window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "shell/src/window_state.h"
#include "tests/support/temp_dir.h"

namespace shell = ossel::shell;
using nlohmann::json;
using ossel::test::read_file;
using ossel::test::temp_dir;
using ossel::test::write_file;

TEST(WindowState, SizeAndPositionSurviveAndOtherEntriesStay) {
  temp_dir tmp;
  const auto file = tmp / "cfg" / ".window-state.json";
  // A "settings" entry already in the file must survive the save unchanged, so the save has to
  // merge into the document rather than overwrite it.
  write_file(file, R"({"settings": {"width": 1, "height": 2}})");
  shell::window_state_record r;
  r.width = 450;
  r.height = 900;
  r.x = -30;  // left of the primary screen is a real position
  r.y = 40;
  r.maximized = true;
  r.fullscreen = true;
  shell::save_window_state(file, r);

  const auto doc = json::parse(read_file(file));
  EXPECT_EQ(doc["settings"], json::parse(R"({"width": 1, "height": 2})"));
  // The saved "main" object must have all ten keys. This includes prev_x, prev_y, visible and
  // decorated, which this record never sets.
  for (const char *key : {"width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"})
    EXPECT_TRUE(doc["main"].contains(key)) << key;

  const auto p = shell::load_window_placement(file);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width, 450);
  EXPECT_EQ(p->height, 900);
  EXPECT_EQ(p->x, -30);
  EXPECT_EQ(p->y, 40);
  // No temporary file is left beside it.
  int files = 0;
  // is_regular_file gives 0 or 1. A total of exactly 1 means the save left no temporary file
  // beside the state file.
  for (const auto &e : std::filesystem::directory_iterator(file.parent_path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(WindowState, DamagedFilesAreIgnored) {
  temp_dir tmp;
  // placed means a placement was loaded; positioned means it also carries x. Size must be a
  // positive whole number within some bound: text, -450, 1e12 and 450.5 all reject the whole
  // entry. An x without a y leaves the position empty while the size still loads.
  struct Case {
    const char *name;
    const char *text;  // nullptr: no file
    bool placed;
    bool positioned;
  } cases[] = {
      {"no file", nullptr, false, false},
      {"not JSON", "{\"main\": {\"width\": 4", false, false},
      {"a list", "[1, 2]", false, false},
      {"entry not an object", R"({"main": "450x780"})", false, false},
      {"width as text", R"({"main": {"width": "450", "height": 780}})", false, false},
      {"negative size", R"({"main": {"width": -450, "height": 780}})", false, false},
      {"absurd size", R"({"main": {"width": 450, "height": 1e12}})", false, false},
      {"fractional size", R"({"main": {"width": 450.5, "height": 780}})", false, false},
      {"size only", R"({"main": {"width": 450, "height": 700}})", true, false},
      {"half a position", R"({"main": {"width": 450, "height": 700, "x": 3}})", true, false},
      {"whole entry", R"({"main": {"width": 450, "height": 700, "x": 3, "y": 4, "maximized": true}})", true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own file named after it, so no case reads another case's file.
    const auto file = tmp / (std::string(c.name) + ".json");
    if (c.text) write_file(file, c.text);
    const auto p = shell::load_window_placement(file);
    EXPECT_EQ(p.has_value(), c.placed);
    if (p) {
      EXPECT_EQ(p->x.has_value(), c.positioned);
    }
  }
}

TEST(WindowState, FileLivesInTheConfigFolder) {
  const char *old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char *old_home = std::getenv("HOME");
  // The values are copied into strings because the pointers getenv returned may be invalidated by
  // the setenv calls below.
  const std::string keep_xdg = old_xdg ? old_xdg : "", keep_home = old_home ? old_home : "";
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  // An absolute XDG_CONFIG_HOME is used as the base directly. Otherwise the base is HOME/.config,
  // with app.ossel.next/.window-state.json below it in both cases.
  EXPECT_EQ(shell::window_state_file(), "/cfg/app.ossel.next/.window-state.json");
  ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // not absolute: ignored, as XDG says
  EXPECT_EQ(shell::window_state_file(), "/home/someone/.config/app.ossel.next/.window-state.json");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(shell::window_state_file(), "/home/someone/.config/app.ossel.next/.window-state.json");
  if (old_xdg) ::setenv("XDG_CONFIG_HOME", keep_xdg.c_str(), 1);
  if (old_home) ::setenv("HOME", keep_home.c_str(), 1);
}

TEST(WindowState, WidthIsCutBackTo450Logical) {
  struct Case {
    const char *name;
    int width, height;
    double scale;
    bool cut;
    // cut says whether fit_width returns a new size. For example, 900x1200 at scale 1.5 is 600x800
    // logical, which is over 450, so the result is 450 wide and 1200/1.5 = 800 high. A width of
    // 901 at scale 2.0 is 450.5 logical and is not cut. Scale 0 counts as 1, so 800x600 becomes
    // 450x600.
    double want_w, want_h;
  } cases[] = {
      {"600 logical at 1.5", 900, 1200, 1.5, true, 450, 800},
      {"exactly 450 logical at 1.5", 675, 1200, 1.5, false, 0, 0},
      {"450 at 1", 450, 780, 1.0, false, 0, 0},
      {"half a pixel over is still 450", 901, 1560, 2.0, false, 0, 0},
      {"451 at 1", 451, 780, 1.0, true, 450, 780},
      {"unreadable scale counts as 1", 800, 600, 0.0, true, 450, 600},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto fit = shell::fit_width(c.width, c.height, c.scale);
    // ASSERT stops the case when cut is wrong, before the optional is read.
    ASSERT_EQ(fit.has_value(), c.cut);
    if (fit) {
      EXPECT_DOUBLE_EQ(fit->first, c.want_w);
      EXPECT_DOUBLE_EQ(fit->second, c.want_h);
    }
  }
}
