// The theme the user chose, read by the shell before the page loads, so the window's first paint
// already has the interface's background.
#pragma once

#include <filesystem>

namespace ossel::shell {

namespace fs = std::filesystem;

// The server's state file for a server program at `sidecar_program`: installed (…/bin beside
// …/share/ossel) its data lives in $XDG_DATA_HOME/ossel (default ~/.local/share/ossel), otherwise in
// the program's own folder; the file is <that>/data/state.json.
fs::path server_state_file(const fs::path &sidecar_program);

// True when the state file names the light theme; a missing or unreadable file means the dark default.
bool stored_theme_is_light(const fs::path &state_file);

// The interface's view background for the theme, as 0xRRGGBB.
unsigned theme_backdrop(bool light);

}  // namespace ossel::shell
