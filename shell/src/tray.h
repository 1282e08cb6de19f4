// The tray icon's actions: the plain-click toggle and the three menu items.
#pragma once
#include <array>
#include <string_view>

#include "shell/src/platform.h"

namespace ossel::shell {

struct tray_item {
  const char *id;
  const char *text;
};

// The menu, in order.
inline constexpr std::array<tray_item, 3> TRAY_MENU = {{
    {"tray-show", "Show"},
    {"tray-hide", "Hide"},
    {"tray-quit", "Quit"},
}};

// Shows a hidden window (and raises it) or hides a shown one; does nothing when the window cannot be asked.
void tray_toggle(platform &p);

// Carries out the menu item `id`; unknown ids do nothing.
void tray_menu_event(platform &p, std::string_view id);

// Show, un-minimise and focus; each step runs even when the one before failed.
void bring_to_front(platform &p);

}  // namespace ossel::shell
