/*
 * Builds the script that hands dropped file paths to the page inside a CustomEvent.
 */
#include "shell/src/page_events.h"

#include <nlohmann/json.hpp>

namespace ossel::shell {

std::string file_drop_script(const std::vector<std::string> &paths) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto &p : paths) {
    nlohmann::json one = p;
    // Dumping each path alone catches invalid UTF-8 before it enters the list, whose final dump
    // would otherwise throw.
    try {
      (void)one.dump();  // throws on invalid UTF-8
    } catch (const nlohmann::json::type_error &) {
      continue;
    }
    list.push_back(std::move(one));
  }
  return "window.dispatchEvent(new CustomEvent('ossel-file-drop', {detail: {paths: " +
         list.dump(-1, ' ', true) + "}}));";
}

}  // namespace ossel::shell
