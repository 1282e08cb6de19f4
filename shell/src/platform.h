// What the shell asks of the desktop: one window with a web view, a tray icon, the system's handlers
// and an event loop. Each operating system gets its own backend behind this interface.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ossel::shell {

namespace fs = std::filesystem;

// A read-only picture of the main window; sizes and positions in physical pixels.
struct window_info {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  double scale_factor = 1.0;
  bool visible = false;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool focused = false;
  std::string title;
};

// Remembered size and position, applied when the window is created.
struct window_placement {
  int width = 0;   // physical pixels
  int height = 0;
  std::optional<int> x;  // physical screen coordinates; absent: the system places the window
  std::optional<int> y;
};

struct shell_options {
  std::string start_url;              // the interface: app://localhost/ or the development server
  std::optional<window_placement> placement;
  fs::path tray_icon_dir;             // where the tray icon image is written for the tray host
  bool light_theme = false;           // the stored theme, painted before the page loads
};

class platform {
 public:
  virtual ~platform() = default;

  // Window. Failures of these calls are ignored by their callers, so they report nothing.
  virtual std::optional<bool> is_visible() = 0;  // nullopt: the window cannot be asked
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void unminimize() = 0;
  virtual void focus() = 0;
  virtual void unmaximize() = 0;
  virtual void set_fullscreen(bool on) = 0;
  virtual window_info info() = 0;
  virtual void set_logical_size(double width, double height) = 0;

  // Desktop: hand an address to the system's default handler; show a file in the file manager.
  virtual void open_external(const std::string &url) = 0;
  virtual void reveal(const fs::path &path) = 0;

  // Tray icon with its menu; `on_menu` gets the item id, `on_activate` the plain click.
  virtual void build_tray(std::function<void(const std::string &id)> on_menu, std::function<void()> on_activate) = 0;

  // Event loop. `on_exit` runs on the loop thread for every exit request, before the loop ends.
  virtual int run(std::function<void()> on_exit) = 0;
  virtual void request_exit(int code) = 0;
  virtual void post(std::function<void()> fn) = 0;  // run on the loop thread
};

using command_handler = std::function<std::string(const std::string &message_json)>;

// The backend of this system. `bridge` answers the page's commands: it gets the message as JSON and
// returns the result as JSON, or throws std::exception whose text the page receives as the error.
std::unique_ptr<platform> make_platform(const shell_options &opts, command_handler bridge);

}  // namespace ossel::shell
