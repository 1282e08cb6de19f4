// What happens when the page follows a link: stay in the web view, hand the address to the system,
// or do nothing.
#pragma once
#include <string>

namespace ossel::shell {

// One navigation the web view asks about.
struct link_request {
  std::string url;
  bool main_frame = true;      // the navigation replaces the whole page (not a sub-frame)
  bool new_window = false;     // the link targets "_blank" or a new window
  bool link_click = false;     // the user clicked a link (not a script, a reload or a form)
  unsigned button = 0;         // 1 = primary
  bool ctrl = false, shift = false, meta = false, alt = false;
};

enum class link_action { FOLLOW, OPEN_EXTERNALLY, IGNORE };

// `app_origin` is the origin the interface is served from (scheme://host[:port], no slash).
link_action decide_link(const link_request &req, const std::string &app_origin);

// The scheme://host[:port] part of an address, lower-cased; empty when it has none.
std::string origin_of(const std::string &url);

}  // namespace ossel::shell
