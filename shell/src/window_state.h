// The main window's size and position kept across runs in .window-state.json.
#pragma once
#include <filesystem>
#include <optional>
#include <utility>

#include "shell/src/platform.h"

namespace ossel::shell {

namespace fs = std::filesystem;

// One window's entry in the file: sizes in physical pixels, positions in physical screen coordinates.
// The flags are recorded for completeness; only size and position are ever applied.
struct window_state_record {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  int prev_x = 0;  // position before the window was last maximized or made full screen
  int prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
};

// The per-user configuration folder: $XDG_CONFIG_HOME/app.ossel.next (default ~/.config/app.ossel.next).
fs::path config_dir();
fs::path window_state_file();

// Size and position of the `main` entry; nothing when the file is missing, unreadable or its entry
// makes no sense (a damaged file must not keep the program from starting).
std::optional<window_placement> load_window_placement(const fs::path &file);

// Writes the `main` entry, keeping any other entries, in one atomic step.
void save_window_state(const fs::path &file, const window_state_record &record);

// The window is never wider than 450 logical pixels: the logical size to set when a remembered
// width is wider, or nothing when it fits.
std::optional<std::pair<double, double>> fit_width(int width, int height, double scale_factor);

}  // namespace ossel::shell
