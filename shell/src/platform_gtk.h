// The Linux backend: GTK 3 window, WebKitGTK web view, Ayatana tray icon. Declared here so tests can
// reach the real widgets.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/src/platform.h"
#include "shell/src/window_state.h"

typedef struct _AppIndicator AppIndicator;

namespace ossel::shell {

// Implements the platform interface with GTK 3 and WebKitGTK. The overrides are what shared code
// calls, and the accessors hand out the underlying window, view and indicator.
class gtk_platform final : public platform {
 public:
  gtk_platform(const shell_options &opts, command_handler bridge);
  ~gtk_platform() override;

  std::optional<bool> is_visible() override;
  void show() override;
  void hide() override;
  void unminimize() override;
  void focus() override;
  void unmaximize() override;
  void set_fullscreen(bool on) override;
  window_info info() override;
  void set_logical_size(double width, double height) override;
  void open_external(const std::string &url) override;
  void reveal(const fs::path &path) override;
  void build_tray(std::function<void(const std::string &id)> on_menu, std::function<void()> on_activate) override;
  int run(std::function<void()> on_exit) override;
  void request_exit(int code) override;
  void post(std::function<void()> fn) override;

  GtkWindow *window() const { return _window; }
  WebKitWebView *web_view() const { return _view; }
  AppIndicator *indicator() const { return _indicator; }
  // Hands dropped files to the page, as a drop onto the window does.
  void deliver_file_drop(const std::vector<std::string> &paths);
  // The entry that is written to .window-state.json at exit.
  window_state_record state_record() const;

 private:
  // GLib delivers signals to plain C functions, so each handler is static and gets the instance
  // back from the `self` user-data pointer passed at connection.
  static gboolean _on_delete(GtkWidget *, GdkEvent *, gpointer self);
  static gboolean _on_configure(GtkWidget *, GdkEventConfigure *, gpointer self);
  static gboolean _on_window_state(GtkWidget *, GdkEventWindowState *, gpointer self);
  // Has the shape of WebKitWebView's decide-policy signal, which may accept or refuse each
  // navigation, new window or response.
  static gboolean _on_policy(WebKitWebView *, WebKitPolicyDecision *, WebKitPolicyDecisionType, gpointer self);
  static gboolean _on_permission(WebKitWebView *, WebKitPermissionRequest *, gpointer self);
  // Has the shape of the user content manager's script-message-with-reply signal; the reply object
  // is how an answer goes back to the page.
  static gboolean _on_bridge(WebKitUserContentManager *, JSCValue *, WebKitScriptMessageReply *, gpointer self);
  // These three follow GTK's drag order: motion while hovering, drop on release, then data
  // received once the dropped data arrives.
  static gboolean _on_drag_motion(GtkWidget *, GdkDragContext *, gint, gint, guint, gpointer self);
  static gboolean _on_drag_drop(GtkWidget *, GdkDragContext *, gint, gint, guint, gpointer self);
  static void _on_drag_data(GtkWidget *, GdkDragContext *, gint, gint, GtkSelectionData *, guint, guint, gpointer self);
  // Has the shape of WebKitWebContext's initialize-notification-permissions signal.
  static void _on_init_notifications(WebKitWebContext *, gpointer self);
  // Has the shape of a GSourceFunc, the callback type that GLib's Unix signal sources use.
  static gboolean _on_unix_signal(gpointer self);

  bool _from_app_origin() const;
  void _remember_geometry();

  std::string _start_url;
  std::string _app_origin;
  command_handler _bridge;
  GtkWindow *_window = nullptr;
  WebKitWebContext *_context = nullptr;
  WebKitUserContentManager *_content = nullptr;
  WebKitWebView *_view = nullptr;
  AppIndicator *_indicator = nullptr;
  GtkWidget *_menu = nullptr;
  GtkWidget *_toggle_item = nullptr;
  fs::path _tray_icon_dir;
  std::function<void(const std::string &)> _on_menu;
  std::function<void()> _on_activate;
  std::function<void()> _on_exit;
  // GLib source ids, the handles that g_source_remove takes.
  std::vector<guint> _signal_sources;
  GMainLoop *_loop = nullptr;
  bool _exiting = false;
  int _exit_code = 0;
  bool _drop_pending = false;
  // The record that state_record() returns.
  window_state_record _state;
};

}  // namespace ossel::shell
