#include "shell/src/platform_gtk.h"

#include <glib-unix.h>
#include <libayatana-appindicator/app-indicator.h>
#include <signal.h>

#include <cstdio>
#include <exception>

#include "shell/src/assets.h"
#include "shell/src/identity.h"
#include "shell/src/launch_probe_gtk.h"
#include "shell/src/launch_timeline.h"
#include "shell/src/link_policy.h"
#include "shell/src/page_events.h"
#include "shell/src/sidecar_process.h"
#include "shell/src/stored_theme.h"
#include "shell/src/tray.h"
#include "shell/src/webview_env.h"

// Generated from the packed interface by glib-compile-resources.
extern "C" void ossel_ui_register_resource(void);

namespace ossel::shell {

namespace {

constexpr const char *kUiRoot = "/app/ossel/ui/";
constexpr const char *kIconRoot = "/app/ossel/icons/";
// The web process starts giving memory back at a third of this (and harder at half).
constexpr unsigned WEB_MEMORY_LIMIT_MB = 240;
// The page reads the theme for its first paint from this key before any of its code runs.
constexpr const char *THEME_LIGHT_SCRIPT = "try { localStorage.setItem('ossel-theme', 'light'); } catch (e) {}";
constexpr const char *THEME_DARK_SCRIPT = "try { localStorage.setItem('ossel-theme', 'dark'); } catch (e) {}";

void _warn(const std::string &text) { std::fprintf(stderr, "[ossel-next] %s\n", text.c_str()); }

// g_free on scope exit for the many gchar* results of GLib.
struct gstr {
  gchar *p;
  explicit gstr(gchar *v) : p(v) {}
  ~gstr() { g_free(p); }
  gstr(const gstr &) = delete;
  gstr &operator=(const gstr &) = delete;
  std::string str() const { return p ? p : ""; }
};

void _register_resources() {
  static bool done = false;
  if (!done) {
    ossel_ui_register_resource();
    done = true;
  }
}

bool _has_ui_file(const std::string &file) {
  return g_resources_get_info((kUiRoot + file).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr);
}

void _finish_with(WebKitURISchemeRequest *request, GBytes *bytes, int status, const std::string &mime) {
  GInputStream *stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Serves app://localhost/<path> from the packed interface.
void _serve_app_scheme(WebKitURISchemeRequest *request, gpointer) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  static bool first_request = true;
  if (first_request) launch_mark("first page request");
  first_request = false;
  asset_answer answer;
  if (origin_of(uri) == APP_ORIGIN) {
    const auto path_start = uri.find('/', std::char_traits<char>::length(APP_ORIGIN));
    answer = resolve_asset(path_start == std::string::npos ? "/" : uri.substr(path_start), _has_ui_file);
  }
  if (answer.status == 200) {
    if (GBytes *bytes = g_resources_lookup_data((kUiRoot + answer.file).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr)) {
      _finish_with(request, bytes, 200, answer.mime);
      g_bytes_unref(bytes);
      return;
    }
  }
  static const char kNotFound[] = "Not Found";
  GBytes *bytes = g_bytes_new_static(kNotFound, sizeof kNotFound - 1);
  _finish_with(request, bytes, 404, "text/plain; charset=utf-8");
  g_bytes_unref(bytes);
}

GdkPixbuf *_icon(const char *name) {
  return gdk_pixbuf_new_from_resource((std::string(kIconRoot) + name).c_str(), nullptr);
}

fs::path _user_dir(const gchar *base) { return fs::path(base) / APP_ID; }

bool _is_external_file_drag(GtkWidget *, GdkDragContext *ctx) {
  if (gtk_drag_get_source_widget(ctx) != nullptr) return false;  // a drag inside the page
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList *t = gdk_drag_context_list_targets(ctx); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

struct posted {
  std::function<void()> fn;
};

gboolean _run_posted(gpointer data) {
  auto *p = static_cast<posted *>(data);
  p->fn();
  delete p;
  return G_SOURCE_REMOVE;
}

void _on_open_done(GObject *, GAsyncResult *result, gpointer data) {
  GError *error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    _warn(std::string("cannot open address: ") + (error ? error->message : "unknown error"));
    g_clear_error(&error);
  }
  g_free(data);
}

// Without a file manager on the session bus, open the folder that holds the item instead.
void _reveal_fallback(const fs::path &path) {
  std::error_code ec;
  const fs::path folder = fs::is_directory(path, ec) ? path : path.parent_path();
  gstr uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
  if (!uri.p) return;
  g_app_info_launch_default_for_uri_async(uri.p, nullptr, nullptr, _on_open_done, g_strdup(uri.p));
}

void _on_show_items_done(GObject *source, GAsyncResult *result, gpointer data) {
  auto *path = static_cast<fs::path *>(data);
  GError *error = nullptr;
  GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) {
    g_variant_unref(reply);
  } else {
    g_clear_error(&error);
    _reveal_fallback(*path);
  }
  delete path;
}

}  // namespace

gtk_platform::gtk_platform(const shell_options &opts, command_handler bridge)
    : _start_url(opts.start_url), _app_origin(origin_of(opts.start_url)), _bridge(std::move(bridge)),
      _tray_icon_dir(opts.tray_icon_dir) {
  // The compositor left off in this process and in the web process it starts (see the view's
  // settings below; the setting alone still leaves a GL context in each), and WebKit spared from
  // loading the GL driver to learn what the compositor would have used. A user's own values stay.
  apply_webview_environment();
  if (!gtk_init_check(nullptr, nullptr)) throw startup_error("open the main window", "cannot open the display");
  launch_mark("gtk ready");
  _register_resources();
  _loop = g_main_loop_new(nullptr, FALSE);

  // The web view's own storage (the interface's local storage among it) lives in the per-user folders.
  const fs::path data = _user_dir(g_get_user_data_dir()) / "webview";
  const fs::path cache = _user_dir(g_get_user_cache_dir()) / "webview";
  WebKitWebsiteDataManager *manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  // One local page and no browsing: the smallest memory caches, and a web process that gives memory
  // back early instead of growing until the system is short of it.
  WebKitMemoryPressureSettings *pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, WEB_MEMORY_LIMIT_MB);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.33);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.5);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 10.0);
  _context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                             "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(_context, APP_SCHEME, _serve_app_scheme, nullptr, nullptr);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, APP_SCHEME);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, APP_SCHEME);
  g_signal_connect(_context, "initialize-notification-permissions", G_CALLBACK(_on_init_notifications), this);

  _content = webkit_user_content_manager_new();
  g_signal_connect(_content, "script-message-with-reply-received::bridge", G_CALLBACK(_on_bridge), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(_content, "bridge", nullptr);

  _view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", _context, "user-content-manager", _content, nullptr));
  // Nothing in the interface needs the GPU compositor, and without it neither the web process nor
  // the shell loads a GL stack (on a machine without a GPU driver that is Mesa and LLVM: ~90 MiB of
  // the program's memory). WebGL (the graph) still draws, through a copy into the page.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(_view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Diagnostics: the page's console on standard output, and the inspector, when asked for.
  if (const char *console = g_getenv("OSSEL_WEBVIEW_CONSOLE"); console && *console) {
    WebKitSettings *settings = webkit_web_view_get_settings(_view);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
  }
  // Until the page paints, the view and the window show the stored theme's background instead of
  // white, and the page starts in that theme: no flash, and no switch from one theme to the other.
  const unsigned rgb = theme_backdrop(opts.light_theme);
  GdkRGBA backdrop{((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, 1.0};
  webkit_web_view_set_background_color(_view, &backdrop);
  WebKitUserScript *theme_script = webkit_user_script_new(
      opts.light_theme ? THEME_LIGHT_SCRIPT : THEME_DARK_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(_content, theme_script);
  webkit_user_script_unref(theme_script);
  watch_launch(_context, _view);
  launch_mark("web view made");
  g_signal_connect(_view, "decide-policy", G_CALLBACK(_on_policy), this);
  g_signal_connect(_view, "permission-request", G_CALLBACK(_on_permission), this);
  g_signal_connect(_view, "drag-motion", G_CALLBACK(_on_drag_motion), this);
  g_signal_connect(_view, "drag-drop", G_CALLBACK(_on_drag_drop), this);
  g_signal_connect(_view, "drag-data-received", G_CALLBACK(_on_drag_data), this);
  // The web process takes longest of the whole start, so it is started before the window is built
  // (the page is loaded once the view is set up: scripts, policy and permission handlers).
  webkit_web_view_load_uri(_view, _start_url.c_str());
  launch_mark("page load asked");

  _window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(_window, WINDOW_TITLE);
  gtk_window_set_resizable(_window, TRUE);
  gtk_window_set_decorated(_window, TRUE);
  gtk_window_set_skip_taskbar_hint(_window, TRUE);  // the tray icon is the way back to the window
  GtkCssProvider *window_css = gtk_css_provider_new();
  char window_rule[64];
  std::snprintf(window_rule, sizeof window_rule, "window { background-color: #%06x; }", rgb);
  gtk_css_provider_load_from_data(window_css, window_rule, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(_window)), GTK_STYLE_PROVIDER(window_css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(window_css);
  GList *icons = nullptr;
  for (const char *name : {"32x32.png", "128x128.png", "128x128@2x.png"})
    if (GdkPixbuf *pb = _icon(name)) icons = g_list_append(icons, pb);
  gtk_window_set_icon_list(_window, icons);
  g_list_free_full(icons, g_object_unref);

  GdkGeometry hints{};
  hints.min_width = WINDOW_MIN_WIDTH;
  hints.min_height = WINDOW_MIN_HEIGHT;
  hints.max_width = WINDOW_MAX_WIDTH;
  hints.max_height = G_MAXSHORT;  // no maximum height
  gtk_window_set_geometry_hints(_window, nullptr, &hints, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));

  int scale = 1;
  if (GdkMonitor *m = gdk_display_get_primary_monitor(gdk_display_get_default()))
    scale = gdk_monitor_get_scale_factor(m);
  else if (GdkMonitor *m0 = gdk_display_get_monitor(gdk_display_get_default(), 0))
    scale = gdk_monitor_get_scale_factor(m0);
  if (scale < 1) scale = 1;
  int width = WINDOW_WIDTH, height = WINDOW_HEIGHT;
  if (opts.placement) {
    width = opts.placement->width / scale;
    height = opts.placement->height / scale;
    if (opts.placement->x && opts.placement->y) {
      // A remembered position on a screen that is no longer there would put the window out of reach.
      const int x = *opts.placement->x / scale, y = *opts.placement->y / scale;
      GdkDisplay *display = gdk_display_get_default();
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        if (x >= area.x && y >= area.y && x < area.x + area.width && y < area.y + area.height) {
          gtk_window_move(_window, x, y);
          break;
        }
      }
    }
  }
  gtk_window_set_default_size(_window, width, height);

  g_signal_connect(_window, "delete-event", G_CALLBACK(_on_delete), this);
  g_signal_connect(_window, "configure-event", G_CALLBACK(_on_configure), this);
  g_signal_connect(_window, "window-state-event", G_CALLBACK(_on_window_state), this);
  gtk_container_add(GTK_CONTAINER(_window), GTK_WIDGET(_view));

  for (int sig : {SIGTERM, SIGINT, SIGHUP}) _signal_sources.push_back(g_unix_signal_add(sig, _on_unix_signal, this));

  gtk_widget_show_all(GTK_WIDGET(_window));
  gtk_window_present(_window);
  launch_mark("window shown");
  _remember_geometry();
}

gtk_platform::~gtk_platform() {
  for (guint id : _signal_sources) g_source_remove(id);
  if (_indicator) g_object_unref(_indicator);
  if (_toggle_item) g_object_unref(_toggle_item);
  if (_window) gtk_widget_destroy(GTK_WIDGET(_window));
  if (_content) g_object_unref(_content);
  if (_context) g_object_unref(_context);
  if (_loop) g_main_loop_unref(_loop);
}

// ---- window -------------------------------------------------------------------------------

std::optional<bool> gtk_platform::is_visible() {
  if (!_window) return std::nullopt;
  return gtk_widget_get_visible(GTK_WIDGET(_window)) != FALSE;
}

void gtk_platform::show() {
  // A hidden window is placed anew by the system when shown; put it back where it was.
  const bool was_hidden = !gtk_widget_get_visible(GTK_WIDGET(_window));
  gtk_widget_show(GTK_WIDGET(_window));
  if (was_hidden && _state.width > 0) {
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(_window)));
    gtk_window_move(_window, _state.x / scale, _state.y / scale);
  }
}

void gtk_platform::hide() {
  _remember_geometry();
  gtk_widget_hide(GTK_WIDGET(_window));
}

void gtk_platform::unminimize() { gtk_window_deiconify(_window); }

void gtk_platform::focus() { gtk_window_present(_window); }

void gtk_platform::unmaximize() { gtk_window_unmaximize(_window); }

void gtk_platform::set_fullscreen(bool on) {
  if (on)
    gtk_window_fullscreen(_window);
  else
    gtk_window_unfullscreen(_window);
}

window_info gtk_platform::info() {
  window_info w;
  const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(_window)));
  gtk_window_get_size(_window, &w.width, &w.height);
  gtk_window_get_position(_window, &w.x, &w.y);
  w.width *= scale;
  w.height *= scale;
  w.x *= scale;
  w.y *= scale;
  w.scale_factor = scale;
  w.visible = gtk_widget_get_visible(GTK_WIDGET(_window));
  GdkWindow *gdk = gtk_widget_get_window(GTK_WIDGET(_window));
  const GdkWindowState st = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  w.maximized = st & GDK_WINDOW_STATE_MAXIMIZED;
  w.minimized = st & GDK_WINDOW_STATE_ICONIFIED;
  w.fullscreen = st & GDK_WINDOW_STATE_FULLSCREEN;
  w.focused = gtk_window_is_active(_window);
  w.title = gtk_window_get_title(_window) ? gtk_window_get_title(_window) : "";
  return w;
}

void gtk_platform::set_logical_size(double width, double height) {
  gtk_window_resize(_window, static_cast<int>(width + 0.5), static_cast<int>(height + 0.5));
}

void gtk_platform::_remember_geometry() {
  if (!_window) return;
  const window_info w = info();
  _state.visible = w.visible;
  _state.maximized = w.maximized;
  _state.fullscreen = w.fullscreen;
  _state.decorated = gtk_window_get_decorated(_window);
  if (!w.visible || w.maximized || w.fullscreen || w.minimized) return;
  _state.width = w.width;
  _state.height = w.height;
  _state.x = w.x;
  _state.y = w.y;
  _state.prev_x = w.x;
  _state.prev_y = w.y;
}

window_state_record gtk_platform::state_record() const { return _state; }

gboolean gtk_platform::_on_delete(GtkWidget *, GdkEvent *, gpointer self) {
  // Closing the window ends the program; there is no close-to-tray.
  static_cast<gtk_platform *>(self)->request_exit(0);
  return TRUE;
}

gboolean gtk_platform::_on_configure(GtkWidget *, GdkEventConfigure *, gpointer self) {
  static_cast<gtk_platform *>(self)->_remember_geometry();
  return FALSE;
}

gboolean gtk_platform::_on_window_state(GtkWidget *, GdkEventWindowState *, gpointer self) {
  static_cast<gtk_platform *>(self)->_remember_geometry();
  return FALSE;
}

// ---- desktop ------------------------------------------------------------------------------

void gtk_platform::open_external(const std::string &url) {
  g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, _on_open_done, nullptr);
}

void gtk_platform::reveal(const fs::path &path) {
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    _reveal_fallback(path);
    return;
  }
  gstr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri.p) {
    g_object_unref(bus);
    return;
  }
  const gchar *items[] = {uri.p, nullptr};
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, _on_show_items_done, new fs::path(path));
  g_object_unref(bus);
}

// ---- web view -----------------------------------------------------------------------------

bool gtk_platform::_from_app_origin() const {
  const gchar *uri = webkit_web_view_get_uri(_view);
  return uri && origin_of(uri) == _app_origin;
}

gboolean gtk_platform::_on_bridge(WebKitUserContentManager *, JSCValue *value, WebKitScriptMessageReply *reply,
                                  gpointer self) {
  auto *p = static_cast<gtk_platform *>(self);
  // Only the interface's own page may use the shell; a foreign page in the view gets nothing.
  if (!p->_from_app_origin()) {
    webkit_script_message_reply_return_error_message(reply, "the shell answers only its own interface");
    return TRUE;
  }
  gstr message(jsc_value_to_json(value, 0));
  try {
    const std::string result = p->_bridge(message.str());
    JSCValue *out = jsc_value_new_from_json(jsc_value_get_context(value), result.c_str());
    webkit_script_message_reply_return_value(reply, out);
    g_object_unref(out);
  } catch (const std::exception &e) {
    webkit_script_message_reply_return_error_message(reply, e.what());
  }
  return TRUE;
}

gboolean gtk_platform::_on_policy(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type,
                                  gpointer self) {
  auto *p = static_cast<gtk_platform *>(self);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction *action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest *request = webkit_navigation_action_get_request(action);
  link_request req;
  req.url = webkit_uri_request_get_uri(request);
  req.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  req.main_frame = webkit_navigation_action_get_frame_name(action) == nullptr;
  req.link_click = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  req.button = webkit_navigation_action_get_mouse_button(action);
  const guint mods = webkit_navigation_action_get_modifiers(action);
  req.ctrl = mods & GDK_CONTROL_MASK;
  req.shift = mods & GDK_SHIFT_MASK;
  req.meta = mods & (GDK_META_MASK | GDK_SUPER_MASK);
  req.alt = mods & GDK_MOD1_MASK;
  switch (decide_link(req, p->_app_origin)) {
    case link_action::FOLLOW:
      return FALSE;  // WebKit's default: use it
    case link_action::OPEN_EXTERNALLY:
      p->open_external(req.url);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case link_action::IGNORE:
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
  return FALSE;
}

gboolean gtk_platform::_on_permission(WebKitWebView *, WebKitPermissionRequest *request, gpointer self) {
  auto *p = static_cast<gtk_platform *>(self);
  // Reminders reach the desktop as notifications; nothing else is granted.
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && p->_from_app_origin()) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void gtk_platform::_on_init_notifications(WebKitWebContext *context, gpointer self) {
  auto *p = static_cast<gtk_platform *>(self);
  WebKitSecurityOrigin *origin = webkit_security_origin_new_for_uri(p->_start_url.c_str());
  GList *allowed = g_list_append(nullptr, origin);
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free(allowed);
  webkit_security_origin_unref(origin);
}

// Files dragged in from the desktop go to the page as paths; drags inside the page stay WebKit's.
gboolean gtk_platform::_on_drag_motion(GtkWidget *widget, GdkDragContext *ctx, gint, gint, guint time, gpointer) {
  if (!_is_external_file_drag(widget, ctx)) return FALSE;
  gdk_drag_status(ctx, GDK_ACTION_COPY, time);
  g_signal_stop_emission_by_name(widget, "drag-motion");
  return TRUE;
}

gboolean gtk_platform::_on_drag_drop(GtkWidget *widget, GdkDragContext *ctx, gint, gint, guint time, gpointer self) {
  if (!_is_external_file_drag(widget, ctx)) return FALSE;
  static_cast<gtk_platform *>(self)->_drop_pending = true;
  gtk_drag_get_data(widget, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

void gtk_platform::_on_drag_data(GtkWidget *widget, GdkDragContext *ctx, gint, gint, GtkSelectionData *data, guint,
                                 guint time, gpointer self) {
  auto *p = static_cast<gtk_platform *>(self);
  if (!p->_drop_pending) return;
  p->_drop_pending = false;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  gchar **uris = gtk_selection_data_get_uris(data);
  for (gchar **u = uris; u && *u; ++u) {
    gstr file(g_filename_from_uri(*u, nullptr, nullptr));  // local files only
    if (file.p) paths.push_back(file.str());
  }
  g_strfreev(uris);
  gtk_drag_finish(ctx, !paths.empty(), FALSE, time);
  if (!paths.empty()) p->deliver_file_drop(paths);
}

void gtk_platform::deliver_file_drop(const std::vector<std::string> &paths) {
  const std::string script = file_drop_script(paths);
  webkit_web_view_evaluate_javascript(_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// ---- tray ---------------------------------------------------------------------------------

void gtk_platform::build_tray(std::function<void(const std::string &id)> on_menu, std::function<void()> on_activate) {
  _on_menu = std::move(on_menu);
  _on_activate = std::move(on_activate);

  // The tray host loads the image by name from a folder, so the packed icon is written out first.
  std::error_code ec;
  fs::create_directories(_tray_icon_dir, ec);
  GdkPixbuf *pb = _icon("32x32.png");
  if (!pb || ec || !gdk_pixbuf_save(pb, (_tray_icon_dir / "ossel-tray.png").c_str(), "png", nullptr, nullptr)) {
    if (pb) g_object_unref(pb);
    throw startup_error("build the tray icon", "cannot write the icon to " + _tray_icon_dir.string());
  }
  g_object_unref(pb);

  _menu = gtk_menu_new();
  for (const auto &item : TRAY_MENU) {
    GtkWidget *w = gtk_menu_item_new_with_label(item.text);
    g_object_set_data(G_OBJECT(w), "ossel-id", const_cast<char *>(item.id));
    g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem *mi, gpointer self) {
                       auto *p = static_cast<gtk_platform *>(self);
                       if (p->_on_menu) p->_on_menu(static_cast<const char *>(g_object_get_data(G_OBJECT(mi), "ossel-id")));
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(_menu), w);
  }
  gtk_widget_show_all(_menu);

  _indicator = app_indicator_new_with_path(TRAY_ID, "ossel-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                           _tray_icon_dir.c_str());
  if (!_indicator) throw startup_error("build the tray icon", "the tray icon cannot be created");
  app_indicator_set_title(_indicator, TRAY_TOOLTIP);
  app_indicator_set_menu(_indicator, GTK_MENU(_menu));
  // Tray hosts open the menu on a primary click and report only the secondary (middle) click to the
  // program, so that click is the toggle here.
  _toggle_item = gtk_menu_item_new_with_label("Toggle");
  g_object_ref_sink(_toggle_item);
  gtk_widget_show(_toggle_item);
  g_signal_connect(_toggle_item, "activate", G_CALLBACK(+[](GtkMenuItem *, gpointer self) {
                     auto *p = static_cast<gtk_platform *>(self);
                     if (p->_on_activate) p->_on_activate();
                   }),
                   this);
  app_indicator_set_secondary_activate_target(_indicator, _toggle_item);
  app_indicator_set_status(_indicator, APP_INDICATOR_STATUS_ACTIVE);
}

// ---- event loop ---------------------------------------------------------------------------

int gtk_platform::run(std::function<void()> on_exit) {
  _on_exit = std::move(on_exit);
  if (!_exiting) g_main_loop_run(_loop);
  return _exit_code;
}

void gtk_platform::request_exit(int code) {
  if (_exiting) return;  // a second request finds everything done
  _exiting = true;
  _exit_code = code;
  _remember_geometry();
  try {
    save_window_state(window_state_file(), _state);
  } catch (const std::exception &e) {
    _warn(std::string("cannot keep the window state: ") + e.what());
  }
  if (_on_exit) _on_exit();
  g_main_loop_quit(_loop);
}

void gtk_platform::post(std::function<void()> fn) { g_idle_add(_run_posted, new posted{std::move(fn)}); }

gboolean gtk_platform::_on_unix_signal(gpointer self) {
  // Logging out or Ctrl+C is an exit request like any other: the server goes with the shell.
  static_cast<gtk_platform *>(self)->request_exit(0);
  return G_SOURCE_CONTINUE;
}

std::unique_ptr<platform> make_platform(const shell_options &opts, command_handler bridge) {
  return std::make_unique<gtk_platform>(opts, std::move(bridge));
}

}  // namespace ossel::shell
