#include "shell/src/webview_env.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace ossel::shell {

namespace {

// Named when the machine has no render node: a path that opens nothing, as WebKit's own answer
// (no device) cannot be written into the variable, and an empty value makes WebKit ask the driver.
constexpr const char *NO_RENDER_NODE = "/dev/dri/no-render-node";

}  // namespace

std::vector<std::string> render_nodes(const std::filesystem::path &dri_dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("renderD", 0) == 0) out.push_back(it->path().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<env_setting> webview_environment(const char *compositing_off, const std::vector<std::string> &nodes) {
  // The user's own "0" turns the compositor on; then WebKit needs the GL stack and finds it itself.
  if (compositing_off && std::strcmp(compositing_off, "0") == 0) return {};
  return {
      {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
      {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
      {"WEBKIT_WEB_RENDER_DEVICE_FILE", nodes.empty() ? NO_RENDER_NODE : nodes.front()},
  };
}

void apply_webview_environment() {
  for (const auto &[name, value] : webview_environment(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"), render_nodes()))
    ::setenv(name.c_str(), value.c_str(), 0);
}

}  // namespace ossel::shell
