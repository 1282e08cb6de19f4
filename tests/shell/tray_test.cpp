// The tray's show/hide toggle and its menu.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "shell/src/tray.h"
#include "tests/shell/recording_platform.h"

namespace shell = ossel::shell;
using ossel::test::recording_platform;
using ossel::test::joined;

TEST(Tray, ToggleAndMenu) {
  // Each case sets what the recording platform reports for visibility, then runs a toggle or a
  // menu id. The joined calls are compared with the expected text. With std::nullopt the window's
  // visibility cannot be read, and a toggle then makes no call. An unknown menu id also makes no
  // call.
  struct Case {
    const char *name;
    std::optional<bool> visible;
    const char *action;  // "toggle" or a menu id
    const char *calls;
  } cases[] = {
      {"click on a shown window hides it", true, "toggle", "hide"},
      {"click on a hidden window brings it back", false, "toggle", "show; unminimize; focus"},
      {"window cannot be asked", std::nullopt, "toggle", ""},
      {"Show", true, "tray-show", "show; unminimize; focus"},
      {"Hide", true, "tray-hide", "hide"},
      {"Quit", true, "tray-quit", "exit 0"},
      {"unknown item", true, "tray-other", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    recording_platform p;
    p.visible = c.visible;
    if (std::string(c.action) == "toggle")
      shell::tray_toggle(p);
    else
      shell::tray_menu_event(p, c.action);
    EXPECT_EQ(joined(p.calls), c.calls);
  }
  // The menu must hold exactly three entries, in the order Show, Hide, Quit.
  ASSERT_EQ(shell::TRAY_MENU.size(), 3u);
  EXPECT_STREQ(shell::TRAY_MENU[0].text, "Show");
  EXPECT_STREQ(shell::TRAY_MENU[1].text, "Hide");
  EXPECT_STREQ(shell::TRAY_MENU[2].text, "Quit");
}
