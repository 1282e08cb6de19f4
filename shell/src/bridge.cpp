/*
 * Carries out the JSON commands the page sends to the shell. run_bridge_message parses the text
 * and run_bridge_command checks the command name and its arguments. Each command then goes either
 * to the platform host (opening addresses, revealing paths, fullscreen, window state) or to the
 * sidecar record (local server address and token). Every refusal is a bridge_refused with a reason
 * the page can show. Commands with nothing to return give JSON null.
 */
#include "shell/src/bridge.h"

#include <cctype>

namespace ossel::shell {

namespace {

using nlohmann::json;

std::string _scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    const bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme;
}

// Types must match exactly, so "true" as text for a boolean is refused. The result refers into
// args.
const json &_arg(const json &args, const char *name, json::value_t type, const char *type_name) {
  const auto it = args.find(name);
  if (it == args.end()) throw bridge_refused(std::string("missing argument '") + name + "'");
  if (it->type() != type)
    throw bridge_refused(std::string("argument '") + name + "' must be " + type_name);
  return *it;
}

json _window_state(platform &host) {
  const window_info w = host.info();
  return json{{"width", w.width},       {"height", w.height},         {"x", w.x},
              {"y", w.y},               {"scale_factor", w.scale_factor}, {"visible", w.visible},
              {"maximized", w.maximized}, {"minimized", w.minimized}, {"fullscreen", w.fullscreen},
              {"focused", w.focused},   {"title", w.title}};
}

}  // namespace

bool is_external_scheme(std::string_view url) {
  const std::string scheme = _scheme_of(url);
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

json run_bridge_command(const json &message, platform &host, const sidecar_record &sidecar) {
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
    throw bridge_refused("a bridge message needs a 'cmd' text");
  const std::string cmd = message["cmd"];
  // Missing args become {}. Present args of another type are refused just below.
  const json args = message.value("args", json::object());
  if (!args.is_object()) throw bridge_refused("'args' must be an object");

  if (cmd == "get_sidecar_url") {
    // Port 0 means the sidecar has not been started.
    const auto port = sidecar.port.load();
    if (port == 0) throw bridge_refused("the local server has not been started yet");
    return "http://127.0.0.1:" + std::to_string(port);
  }
  if (cmd == "get_sidecar_token") {
    // The port is stored after the token: a known port means the token is there too.
    if (sidecar.port.load() == 0 || sidecar.token.empty()) throw bridge_refused("the local server has not been started yet");
    return sidecar.token;
  }
  if (cmd == "open_url") {
    const std::string url = _arg(args, "url", json::value_t::string, "a text");
    // Checks raw bytes: control characters, DEL and space are refused. Bytes from 0x80 up pass.
    for (unsigned char c : url)
      if (c < 0x20 || c == 0x7f || c == ' ') throw bridge_refused("the address holds spaces or control characters");
    if (!is_external_scheme(url)) throw bridge_refused("only http, https, mailto and tel addresses are opened");
    host.open_external(url);
    return nullptr;
  }
  if (cmd == "reveal_path") {
    const std::string text = _arg(args, "path", json::value_t::string, "a text");
    // Checked before building the path, because a NUL would cut the name short for the system.
    if (text.find('\0') != std::string::npos) throw bridge_refused("the path holds a NUL character");
    const fs::path path(text);
    if (!path.is_absolute()) throw bridge_refused("reveal_path needs an absolute path");
    std::error_code ec;
    // With the error_code overload, a path that cannot be checked counts as missing.
    if (!fs::exists(path, ec)) throw bridge_refused("no such file or folder: " + text);
    host.reveal(path);
    return nullptr;
  }
  if (cmd == "set_fullscreen") {
    host.set_fullscreen(_arg(args, "on", json::value_t::boolean, "true or false").get<bool>());
    return nullptr;
  }
  if (cmd == "window_state") return _window_state(host);
  // Resizing, moving, closing and the rest stay with the user; the page may not drive the window.
  if (cmd == "set_window_size") throw bridge_refused("set_window_size is not allowed");
  throw bridge_refused("unknown command: " + cmd);
}

std::string run_bridge_message(const std::string &message_json, platform &host, const sidecar_record &sidecar) {
  // With exceptions off, bad JSON comes back as a discarded value instead of a thrown error.
  const json message = json::parse(message_json, nullptr, false);
  if (message.is_discarded()) throw bridge_refused("the bridge message is not JSON");
  // A null result is sent as the text "null".
  return run_bridge_command(message, host, sidecar).dump();
}

}  // namespace ossel::shell
