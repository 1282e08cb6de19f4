// What the shell does for a quick start: the web view's environment, and the page's moments as the
// launch benchmark reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/src/launch_timeline.h"
#include "shell/src/webview_env.h"
#include "tests/support/temp_dir.h"

namespace shell = ossel::shell;
using ossel::test::temp_dir;
using ossel::test::write_file;

// webview_environment gets the user's compositing value and the render nodes found, and returns
// the variables to set, in order; the cases expect three settings when the value is unset or "1",
// and none when it is "0".
TEST(WebViewEnvironment, KeepsTheCompositorOffAndSparesTheDriverUnlessTheUserTurnedItOn) {
  using settings = std::vector<shell::env_setting>;
  struct Case {
    const char *name;
    const char *compositing_off;  // the user's value; nullptr: not set
    std::vector<std::string> nodes;
    settings expected;
  };
  // With two nodes only the first listed, renderD128, is named as the render device; with none,
  // the device file is still set, to the /dev/dri path the cases give.
  const Case cases[] = {
      {"not set, a GPU", nullptr, {"/dev/dri/renderD128", "/dev/dri/renderD129"},
       {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
        {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
        {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/renderD128"}}},
      {"not set, no render node", nullptr, {},
       {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
        {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
        {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/no-render-node"}}},
      {"the user turned it off too", "1", {},
       {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
        {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
        {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/no-render-node"}}},
      {"the user turned it on: WebKit finds its own way", "0", {"/dev/dri/renderD128"}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Vectors compare element by element, so the order of the settings is part of what is checked.
    EXPECT_EQ(shell::webview_environment(c.compositing_off, c.nodes), c.expected);
  }
}

// Four files are written in scrambled order, a card node and one in a subfolder among them;
// render_nodes must return only the two renderD files as full paths, sorted, and an empty list
// rather than an error for a missing folder.
TEST(WebViewEnvironment, ListsOnlyRenderNodesInOrder) {
  temp_dir tmp;
  for (const char *name : {"renderD129", "card0", "renderD128", "by-path/x"}) write_file(tmp / "dri" / name, "");
  EXPECT_EQ(shell::render_nodes(tmp / "dri"),
            (std::vector<std::string>{(tmp / "dri" / "renderD128").string(), (tmp / "dri" / "renderD129").string()}));
  EXPECT_TRUE(shell::render_nodes(tmp / "missing").empty());
}

// page_moments adds each step's time to the page's origin and prefixes the label with "page: ":
// origin 1000.5 plus 200 gives 1200.5, plus 350.25 gives 1350.75.
TEST(LaunchTimeline, PutsThePagesMomentsOnTheWallClock) {
  using moments = std::vector<shell::launch_moment>;
  struct Case {
    const char *name;
    const char *reply;
    moments expected;
  };
  // A step at 0 is dropped; malformed entries (too short, a number as name, not a list, a text as
  // time) are skipped one by one, so only ["ok", 1] survives, as 1001. No origin, steps that are
  // not a list, or a reply that is not JSON give no moments.
  const Case cases[] = {
      {"steps after the page's origin",
       R"({"origin": 1000.5, "steps": [["script run", 200], ["interface drawn", 350.25]]})",
       {{1200.5, "page: script run"}, {1350.75, "page: interface drawn"}}},
      {"a step that did not happen (0) is left out",
       R"({"origin": 1000, "steps": [["navigation loadEventEnd", 0], ["mounted", 10]]})",
       {{1010, "page: mounted"}}},
      {"malformed steps are skipped, the rest kept",
       R"({"origin": 1000, "steps": [["no time"], [5, 6], "x", ["mounted", "10"], ["ok", 1]]})",
       {{1001, "page: ok"}}},
      {"no origin", R"({"steps": [["mounted", 10]]})", {}},
      {"steps not a list", R"({"origin": 1, "steps": {"mounted": 10}})", {}},
      {"not JSON", "drawn", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell::page_moments(c.reply), c.expected);
  }
}
