/*
 * Turns tray clicks and menu ids into platform calls. The toggle asks is_visible first and does
 * nothing when no answer comes back.
 */
#include "shell/src/tray.h"

namespace ossel::shell {

void bring_to_front(platform &p) {
  p.show();
  p.unminimize();
  p.focus();
}

void tray_toggle(platform &p) {
  const auto visible = p.is_visible();
  if (!visible) return;
  if (*visible) {
    p.hide();
  } else {
    bring_to_front(p);
  }
}

void tray_menu_event(platform &p, std::string_view id) {
  if (id == "tray-show") {
    bring_to_front(p);
  } else if (id == "tray-hide") {
    p.hide();
  } else if (id == "tray-quit") {
    p.request_exit(0);
  }
}

}  // namespace ossel::shell
