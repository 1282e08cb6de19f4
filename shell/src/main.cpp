// ossel-next: the window, the local server beside it, the tray icon; the server ends with the shell.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "shell/src/bridge.h"
#include "shell/src/identity.h"
#include "shell/src/launch_timeline.h"
#include "shell/src/platform.h"
#include "shell/src/sidecar_process.h"
#include "shell/src/stored_theme.h"
#include "shell/src/tray.h"
#include "shell/src/window_state.h"

namespace shell = ossel::shell;

namespace {

std::string _start_url() {
  if (const char *dev = std::getenv("OSSEL_DEV_URL"); dev && *dev) return dev;
#ifdef OSSEL_SHELL_DEV
  return std::string(shell::DEV_URL) + "/";
#else
  return std::string(shell::APP_ORIGIN) + "/";
#endif
}

std::filesystem::path _tray_icon_dir() {
  const char *cache = std::getenv("XDG_CACHE_HOME");
  std::filesystem::path base;
  if (cache && *cache && std::filesystem::path(cache).is_absolute()) {
    base = cache;
  } else {
    const char *home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : "/tmp") / ".cache";
  }
  return base / shell::APP_ID / "tray";
}

}  // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("%s %s\n", shell::PRODUCT_NAME, shell::VERSION);
      return 0;
    }
    std::fprintf(stderr, "usage: ossel-next [--version]\n");
    return 2;
  }

  shell::launch_mark("shell main");
  // A launcher that closed our standard output must not end the program when it prints its line.
  std::signal(SIGPIPE, SIG_IGN);

  shell::sidecar_record sidecar;
  std::unique_ptr<shell::platform> app;
  try {
    // The server starts first: its start-up overlaps the window's and the web view's, which is
    // most of the time from launch to an interface with notes in it.
    const auto port = shell::pick_free_port();
    const auto program = shell::locate_sidecar();
    sidecar.token = shell::make_access_token();
    {
      std::lock_guard<std::mutex> hold(sidecar.lock);
      sidecar.child = shell::spawn_sidecar(program, port, sidecar.token);
    }
    std::printf("[ossel-next] sidecar spawned on 127.0.0.1:%u\n", static_cast<unsigned>(port));
    std::fflush(stdout);
    shell::launch_mark("sidecar spawned");
    sidecar.port.store(port);

    shell::shell_options opts;
    opts.start_url = _start_url();
    opts.placement = shell::load_window_placement(shell::window_state_file());
    opts.tray_icon_dir = _tray_icon_dir();
    opts.light_theme = shell::stored_theme_is_light(shell::server_state_file(program));
    shell::platform *self = nullptr;
    app = shell::make_platform(opts, [&self, &sidecar](const std::string &message) {
      return shell::run_bridge_message(message, *self, sidecar);
    });
    self = app.get();

    shell::launch_mark("window made");
    app->build_tray([&app](const std::string &id) { shell::tray_menu_event(*app, id); },
                    [&app] { shell::tray_toggle(*app); });

    // The window is never maximized at start and never wider than the layout was made for.
    app->unmaximize();
    const auto w = app->info();
    if (const auto fit = shell::fit_width(w.width, w.height, w.scale_factor)) app->set_logical_size(fit->first, fit->second);
    shell::launch_mark("main loop starts");
  } catch (const std::exception &e) {
    std::fprintf(stderr, "[ossel-next] error: %s\n", e.what());
    shell::stop_sidecar(sidecar);
    return 1;
  }

  const int code = app->run([&sidecar] { shell::stop_sidecar(sidecar); });
  shell::stop_sidecar(sidecar);
  app.reset();
  return code;
}
