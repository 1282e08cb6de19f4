/*
 * Finds the server's state file and reads its theme choice, so the shell can choose the window's
 * first background before the page loads. server_state_file chooses between the per-user data
 * folder and the program's own folder, stored_theme_is_light reads the file leniently, and
 * theme_backdrop turns the answer into a colour.
 */
#include "shell/src/stored_theme.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

namespace ossel::shell {

namespace {

fs::path _data_home() {
  // An empty XDG_DATA_HOME counts as unset. If HOME is also unset or empty, the base falls back to
  // /tmp.
  if (const char *x = std::getenv("XDG_DATA_HOME"); x && *x) return x;
  const char *home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".local" / "share";
}

}  // namespace

fs::path server_state_file(const fs::path &sidecar_program) {
  const fs::path dir = sidecar_program.parent_path();
  std::error_code ec;
  // For example, a program in /opt/x/bin counts as installed only when /opt/x/share/ossel is a
  // directory; an error from the check counts as not installed.
  const bool installed = dir.filename() == "bin" && fs::is_directory(dir.parent_path() / "share" / "ossel", ec);
  return (installed ? _data_home() / "ossel" : dir) / "data" / "state.json";
}

bool stored_theme_is_light(const fs::path &state_file) {
  std::ifstream in(state_file, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  // A file being rewritten or hand-edited badly reads as the default, like the server reads it.
  const auto doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (!doc.is_object()) return false;
  const auto it = doc.find("theme");
  return it != doc.end() && it->is_string() && it->get<std::string>() == "light";
}

unsigned theme_backdrop(bool light) { return light ? 0xf7f8fbu : 0x0a0a0eu; }

}  // namespace ossel::shell
