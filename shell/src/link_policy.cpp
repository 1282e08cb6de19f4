#include "shell/src/link_policy.h"

#include <cctype>

#include "shell/src/bridge.h"

namespace ossel::shell {

std::string origin_of(const std::string &url) {
  const auto sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return {};
  auto end = url.find_first_of("/?#", sep + 3);
  if (end == std::string::npos) end = url.size();
  std::string origin = url.substr(0, end);
  for (char &c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return origin;
}

link_action decide_link(const link_request &req, const std::string &app_origin) {
  const bool external_ok = is_external_scheme(req.url);
  const bool user_click = req.link_click && req.button == 1 && !req.meta && !req.alt;
  if (req.new_window) return user_click && external_ok ? link_action::OPEN_EXTERNALLY : link_action::IGNORE;
  if (user_click && (req.ctrl || req.shift) && external_ok) return link_action::OPEN_EXTERNALLY;
  if (!req.main_frame) return link_action::FOLLOW;
  // The interface is one page: leaving its origin would replace the whole program with a web page
  // that has no way back, so a clicked outside link goes to the browser and anything else stays put.
  if (origin_of(req.url) == app_origin || req.url.rfind("about:", 0) == 0) return link_action::FOLLOW;
  return user_click && external_ok ? link_action::OPEN_EXTERNALLY : link_action::IGNORE;
}

}  // namespace ossel::shell
