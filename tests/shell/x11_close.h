// Asks a top-level window to close, as a window manager's close button does.
#pragma once

namespace ossel::test {

// Sends WM_DELETE_WINDOW to the top-level window titled `title`; false when there is none.
bool close_window(const char *title);

}  // namespace ossel::test
