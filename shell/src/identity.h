// Who the desktop program is: names and sizes that the window, tray and folders are built from.
#pragma once

namespace ossel::shell {

inline constexpr const char *PRODUCT_NAME = "ossel";
inline constexpr const char *VERSION = "0.1.0";
// Reverse-domain identifier; also names the per-user configuration and cache folders.
inline constexpr const char *APP_ID = "app.ossel.next";
inline constexpr const char *WINDOW_LABEL = "main";
inline constexpr const char *WINDOW_TITLE = "OSSEL";
inline constexpr const char *TRAY_ID = "ossel-tray";
inline constexpr const char *TRAY_TOOLTIP = "OSSEL";

inline constexpr int WINDOW_WIDTH = 450;
inline constexpr int WINDOW_HEIGHT = 780;
inline constexpr int WINDOW_MIN_WIDTH = 450;
inline constexpr int WINDOW_MIN_HEIGHT = 520;
inline constexpr int WINDOW_MAX_WIDTH = 450;

// The packed interface is served from this private origin.
inline constexpr const char *APP_SCHEME = "app";
inline constexpr const char *APP_ORIGIN = "app://localhost";
// Development builds load the interface from its own server instead.
inline constexpr const char *DEV_URL = "http://localhost:1420";

#if defined(_WIN32)
inline constexpr const char *SIDECAR_NAME = "ossel-sidecar.exe";
#else
inline constexpr const char *SIDECAR_NAME = "ossel-sidecar";
#endif

}  // namespace ossel::shell
