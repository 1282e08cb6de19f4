// The environment the web view starts with. WebKit reads these variables in this process and hands
// them to its web process; the shell sets them before GTK starts, each only where the user has not.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ossel::shell {

using env_setting = std::pair<std::string, std::string>;  // name, value

// The render nodes (/dev/dri/renderD*) of `dri_dir`, sorted; none when the folder is missing.
std::vector<std::string> render_nodes(const std::filesystem::path &dri_dir = "/dev/dri");

// What to set, given the user's value of WEBKIT_DISABLE_COMPOSITING_MODE (nullptr: not set) and the
// machine's render nodes. The compositor stays off unless the user turned it on; while it is off,
// no frame travels as a GPU buffer, so WebKit is told so and told the render device, instead of
// finding both out by loading the GL driver in this process (Mesa's software renderer and LLVM on a
// machine without a GPU driver, on the main loop, before the web process is started).
std::vector<env_setting> webview_environment(const char *compositing_off, const std::vector<std::string> &nodes);

// Sets each of webview_environment()'s settings that the user has not set.
void apply_webview_environment();

}  // namespace ossel::shell
