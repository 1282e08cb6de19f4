// A desktop stand-in for the shell's logic tests.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/src/platform.h"

namespace ossel::test {

// Records what the shell asked of the desktop, in order.
class recording_platform : public ossel::shell::platform {
 public:
  // Each call that would change the desktop appends one line of text; info, is_visible, build_tray
  // and run record nothing.
  std::vector<std::string> calls;
  // Returned as is by is_visible; a test sets it to std::nullopt to model a window whose
  // visibility cannot be read.
  std::optional<bool> visible = true;

  std::optional<bool> is_visible() override { return visible; }
  void show() override { calls.push_back("show"); }
  void hide() override { calls.push_back("hide"); }
  void unminimize() override { calls.push_back("unminimize"); }
  void focus() override { calls.push_back("focus"); }
  void unmaximize() override { calls.push_back("unmaximize"); }
  void set_fullscreen(bool on) override { calls.push_back(on ? "fullscreen on" : "fullscreen off"); }
  // Fixed values, which the bridge's window_state case expects in its answer together with
  // focused, fullscreen, maximized and minimized as false.
  ossel::shell::window_info info() override {
    ossel::shell::window_info w;
    w.width = 675;
    w.height = 1170;
    w.x = 10;
    w.y = 20;
    w.scale_factor = 1.5;
    w.visible = true;
    w.title = "OSSEL";
    return w;
  }
  void set_logical_size(double w, double h) override { calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h)); }
  void open_external(const std::string &url) override { calls.push_back("open " + url); }
  void reveal(const ossel::shell::fs::path &p) override { calls.push_back("reveal " + p.string()); }
  void build_tray(std::function<void(const std::string &)>, std::function<void()>) override {}
  int run(std::function<void()>) override { return 0; }
  void request_exit(int code) override { calls.push_back("exit " + std::to_string(code)); }
  // Runs the function at once on the caller's thread, so work the shell posts shows up in calls
  // before the caller goes on.
  void post(std::function<void()> fn) override { fn(); }
};

// Joins the entries with "; ", e.g. {"show", "focus"} gives "show; focus"; no entries give an
// empty string.
inline std::string joined(const std::vector<std::string> &v) {
  std::string out;
  for (const auto &s : v) out += (out.empty() ? "" : "; ") + s;
  return out;
}

}  // namespace ossel::test
