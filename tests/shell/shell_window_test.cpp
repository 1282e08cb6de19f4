// The Linux backend with its real window, web view and tray, under a private X server and bus.
#include <gtest/gtest.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "shell/src/bridge.h"
#include "shell/src/platform_gtk.h"
#include "shell/src/tray.h"
#include "tests/support/temp_dir.h"

namespace shell = ossel::shell;
using nlohmann::json;
using ossel::test::read_file;
using ossel::test::temp_dir;
using ossel::test::write_file;

namespace {

// Set up in main(): this process's own HOME and XDG folders with stand-in desktop handlers.
temp_dir *g_home = nullptr;

std::filesystem::path _record() { return g_home->path() / "handled.txt"; }

// Registers stand-ins for the browser and the file manager that write down what they were given.
void _install_fake_handlers() {
  // HOME and every XDG folder point inside g_home, so the desktop entries and mimeapps.list
  // written below are the ones the system handler lookup sees; OSSEL_TEST_RECORD passes the log
  // path to the script through the environment.
  const auto root = g_home->path();
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  ::setenv("OSSEL_TEST_RECORD", _record().c_str(), 1);
  for (const char *d : {"home", "data", "config", "cache"}) std::filesystem::create_directories(root / d);
  const auto script = root / "record.sh";
  write_file(script, "#!/bin/sh\nprintf '%s %s\\n' \"$1\" \"$2\" >> \"$OSSEL_TEST_RECORD\"\n");
  ::chmod(script.c_str(), 0755);
  // Two entries: the browser claims https, http and mailto links and the file manager claims
  // directories; Exec puts the kind before %u, and that is what gives each recorded line its first
  // word.
  for (const auto &[name, kind, mime] :
       {std::tuple{"ossel-test-browser", "browser", "x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;"},
        std::tuple{"ossel-test-files", "files", "inode/directory;"}}) {
    write_file(root / "data" / "applications" / (std::string(name) + ".desktop"),
               std::string("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=" + script.string() + " " +
                   kind + " %u\nMimeType=" + mime + "\nNoDisplay=true\n");
  }
  // Making these entries the defaults is what routes the shell's open_url and reveal_path calls to
  // the script instead of to real programs.
  write_file(root / "config" / "mimeapps.list",
             "[Default Applications]\n"
             "x-scheme-handler/https=ossel-test-browser.desktop\n"
             "x-scheme-handler/http=ossel-test-browser.desktop\n"
             "x-scheme-handler/mailto=ossel-test-browser.desktop\n"
             "inode/directory=ossel-test-files.desktop\n");
}

// Polls a condition while the default GLib main context keeps running, so that window, web view
// and bridge callbacks can fire; returns false only if the condition still fails after the
// deadline.
bool _pump_until(const std::function<bool()> &done, int seconds = 60) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    // Non-blocking iteration: each ready source is dispatched until nothing is pending, and only
    // then is the condition checked.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last check after the deadline, so a condition that became true during the final sleep
  // still counts.
  return done();
}

// A real primary-button click, delivered as the X server would deliver it.
void _click(GtkWidget *widget, double x, double y) {
  // The events go to the widget's own GdkWindow, so x and y are in that window's coordinates; the
  // pointer comes from the default seat.
  GdkWindow *win = gtk_widget_get_window(widget);
  GdkDevice *pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  // Motion, then press, then release, the order a real click arrives in, so hover and click
  // handling in the page both see it.
  for (GdkEventType type : {GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent *ev = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
      // The window gets an extra reference because gdk_event_free releases the event's window.
      ev->motion.window = GDK_WINDOW(g_object_ref(win));
      ev->motion.x = x;
      ev->motion.y = y;
      ev->motion.time = GDK_CURRENT_TIME;
    } else {
      ev->button.window = GDK_WINDOW(g_object_ref(win));
      ev->button.x = x;
      ev->button.y = y;
      ev->button.button = 1;
      ev->button.time = GDK_CURRENT_TIME;
      // At release time the first button is still held, so only the release event carries
      // GDK_BUTTON1_MASK.
      ev->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    }
    // Sets the seat's pointer as the event's device, so code that asks which device sent the event
    // gets a real one.
    gdk_event_set_device(ev, pointer);
    gtk_widget_event(widget, ev);
    gdk_event_free(ev);
    _pump_until([] { return false; }, 0);
    // Leaves 50 ms between events so the web process can act on each one before the next arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Each test gets a fresh gtk_platform whose bridge handler sees this fixture's sidecar record;
// tests change sidecar fields and the next bridge call picks the changes up.
class ShellWindow : public ::testing::Test {
 protected:
  void SetUp() override { open({}); }

  // The old platform is destroyed before the new one is built, so two windows never exist at once;
  // the lambda reads p and sidecar when a message arrives, not when it is created.
  void open(std::optional<shell::window_placement> placement) {
    p.reset();
    shell::shell_options opts;
    opts.start_url = "app://localhost/";
    opts.placement = placement;
    // The tray icon is written under the per-test temp dir; the tray test checks that
    // ossel-tray.png exists there.
    opts.tray_icon_dir = tmp / "tray";
    p = std::make_unique<shell::gtk_platform>(opts, [this](const std::string &m) {
      return shell::run_bridge_message(m, *p, sidecar);
    });
    // Fails the test if the window is not mapped within the default 60 s.
    ASSERT_TRUE(_pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(p->window())); }));
  }

  void wait_loaded() {
    ASSERT_TRUE(_pump_until([&] {
      const gchar *uri = webkit_web_view_get_uri(p->web_view());
      // rfind at position 0 is a prefix test, so any page on the app origin counts, provided no
      // load is still running.
      return uri && std::string(uri).rfind("app://localhost/", 0) == 0 && !webkit_web_view_is_loading(p->web_view());
    }));
  }

  // Runs an async function body in the page and returns what it returns, as JSON.
  json js(const std::string &body) {
    // Lives on this stack frame; the callback reaches it through the data pointer and sets done
    // last.
    struct state {
      bool done = false;
      std::string text;
    } st;
    webkit_web_view_call_async_javascript_function(
        p->web_view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject *view, GAsyncResult *res, gpointer data) {
          auto *s = static_cast<state *>(data);
          GError *error = nullptr;
          JSCValue *v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &error);
          if (v) {
            char *t = jsc_value_to_json(v, 0);
            // A null return from the JSON conversion is recorded as the text "null".
            s->text = t ? t : "null";
            g_free(t);
            g_object_unref(v);
          } else {
            s->text = json{{"script_error", error ? error->message : "?"}}.dump();
            g_clear_error(&error);
          }
          s->done = true;
        },
        &st);
    EXPECT_TRUE(_pump_until([&] { return st.done; }));
    return json::parse(st.text.empty() ? "null" : st.text);
  }

  // Sends the message to the page's bridge handler and wraps the outcome: {ok: true, value} when
  // the reply resolves, or {ok: false, error} holding the rejection's message.
  json bridge(const json &message) {
    return js("try { const v = await window.webkit.messageHandlers.bridge.postMessage(" + message.dump() +
              "); return {ok: true, value: v}; } catch (e) { return {ok: false, error: String(e && e.message || e)}; }");
  }

  temp_dir tmp;
  shell::sidecar_record sidecar;
  std::unique_ptr<shell::gtk_platform> p;
};

}  // namespace

TEST_F(ShellWindow, FollowsTheWindowTable) {
  GtkWindow *w = p->window();
  EXPECT_STREQ(gtk_window_get_title(w), "OSSEL");
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(w));
  EXPECT_TRUE(gtk_window_get_resizable(w));
  EXPECT_TRUE(gtk_window_get_decorated(w));
  EXPECT_NE(gtk_window_get_icon(w), nullptr);
  // The window's first size is 450 by 780.
  EXPECT_TRUE(_pump_until([&] {
    const auto i = p->info();
    return i.width == 450 && i.height == 780;
  })) << p->info().width << "x" << p->info().height;

  // The width stays at 450 whatever is asked, and the height has a floor of 520 but no ceiling:
  // asking for 300 by 200 gives 450 by 520.
  struct Case {
    const char *name;
    int ask_w, ask_h, want_w, want_h;
  } cases[] = {
      {"wider than 450 is cut back", 900, 800, 450, 800},
      {"below the minimum is raised", 300, 200, 450, 520},
      {"taller has no limit", 450, 1000, 450, 1000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    p->set_logical_size(c.ask_w, c.ask_h);
    EXPECT_TRUE(_pump_until([&] {
      const auto i = p->info();
      return i.width == c.want_w && i.height == c.want_h;
    }, 20)) << p->info().width << "x" << p->info().height;
  }
}

TEST_F(ShellWindow, RememberedPlacementIsApplied) {
  // The fields are width, height, x and y in that order, as the check below shows: 450, 600, 30,
  // 40.
  open(shell::window_placement{450, 600, 30, 40});
  EXPECT_TRUE(_pump_until([&] {
    const auto i = p->info();
    return i.width == 450 && i.height == 600 && i.x == 30 && i.y == 40;
  }, 20)) << p->info().x << "," << p->info().y;
  EXPECT_EQ(p->state_record().width, 450);
  EXPECT_EQ(p->state_record().height, 600);

  // A position on a screen that is gone is not used; the size still is.
  open(shell::window_placement{450, 700, 50000, 40});
  EXPECT_TRUE(_pump_until([&] { return p->info().height == 700; }, 20));
  EXPECT_LT(p->info().x, 1280);
}

TEST_F(ShellWindow, TrayTogglesShowsHidesAndQuits) {
  std::vector<std::string> menu;
  int clicks = 0;
  // The first handler receives each menu item's id and the second counts secondary clicks on the
  // tray icon.
  p->build_tray([&](const std::string &id) { menu.push_back(id); }, [&] { ++clicks; });
  ASSERT_NE(p->indicator(), nullptr);
  EXPECT_STREQ(app_indicator_get_id(p->indicator()), "ossel-tray");
  EXPECT_STREQ(app_indicator_get_title(p->indicator()), "OSSEL");
  EXPECT_TRUE(std::filesystem::exists(tmp / "tray" / "ossel-tray.png"));
  // The menu items and the secondary click reach the handlers given to the tray.
  GList *items = gtk_container_get_children(GTK_CONTAINER(app_indicator_get_menu(p->indicator())));
  std::vector<std::string> labels;
  // Activating every item in order should call the menu handler with the matching ids, in the same
  // order.
  for (GList *i = items; i; i = i->next) {
    labels.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)));
    gtk_menu_item_activate(GTK_MENU_ITEM(i->data));
  }
  g_list_free(items);
  EXPECT_EQ(labels, (std::vector<std::string>{"Show", "Hide", "Quit"}));
  EXPECT_EQ(menu, (std::vector<std::string>{"tray-show", "tray-hide", "tray-quit"}));
  // The secondary-activate target is a menu item; activating it must reach the click handler
  // exactly once.
  gtk_menu_item_activate(GTK_MENU_ITEM(app_indicator_get_secondary_activate_target(p->indicator())));
  EXPECT_EQ(clicks, 1);

  // The functions the menu calls, on the real window.
  auto visible = [&] { return gtk_widget_get_visible(GTK_WIDGET(p->window())) != FALSE; };
  // Each toggle flips visibility, starting from the shown window.
  shell::tray_toggle(*p);
  EXPECT_FALSE(visible());
  shell::tray_toggle(*p);
  EXPECT_TRUE(visible());
  shell::tray_menu_event(*p, "tray-hide");
  EXPECT_FALSE(visible());
  shell::tray_menu_event(*p, "tray-show");
  EXPECT_TRUE(visible());

  // Quit ends the loop through the exit handling, which writes the window state.
  bool exit_ran = false;
  // run() blocks inside the loop, so the quit is queued with post to run from inside it; run
  // returns 0 and calls the exit callback on the way out.
  p->post([&] { shell::tray_menu_event(*p, "tray-quit"); });
  EXPECT_EQ(p->run([&] { exit_ran = true; }), 0);
  EXPECT_TRUE(exit_ran);
  // The state file lands under XDG_CONFIG_HOME, which main() set inside g_home, and holds the
  // default 450 by 780.
  const auto state = json::parse(read_file(g_home->path() / "config" / "app.ossel.next" / ".window-state.json"));
  EXPECT_EQ(state["main"]["width"], 450);
  EXPECT_EQ(state["main"]["height"], 780);
}

TEST_F(ShellWindow, PageReachesOnlyTheGrantedCommands) {
  wait_loaded();
  // With no token or port recorded yet, asking for the server address fails.
  auto first = bridge({{"cmd", "get_sidecar_url"}});
  EXPECT_EQ(first["ok"], false) << first;
  // Set only after the first call; the bridge handler reads them at call time, so the cases below
  // see them.
  sidecar.token = "5ec7e7";
  sidecar.port = 43210;
  struct Case {
    const char *name;
    json message;
    bool ok;
    const char *text;  // the value, or a substring of the error
  } cases[] = {
      {"server address", {{"cmd", "get_sidecar_url"}}, true, "http://127.0.0.1:43210"},
      {"access token", {{"cmd", "get_sidecar_token"}}, true, "5ec7e7"},
      {"first-run resize", {{"cmd", "set_window_size"}, {"args", {{"width", 450}, {"height", 980}}}}, false,
       "set_window_size is not allowed"},
      {"file address", {{"cmd", "open_url"}, {"args", {{"url", "file:///etc/passwd"}}}}, false, "only http"},
      {"unknown command", {{"cmd", "minimize"}}, false, "unknown command"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = bridge(c.message);
    ASSERT_EQ(r["ok"], c.ok) << r;
    if (c.ok)
      EXPECT_EQ(r["value"], c.text);
    else
      EXPECT_NE(r["error"].get<std::string>().find(c.text), std::string::npos) << r;
  }
  // window_state still reports 780 because the refused set_window_size never reached the window.
  const auto state = bridge({{"cmd", "window_state"}});
  ASSERT_EQ(state["ok"], true) << state;
  EXPECT_EQ(state["value"]["width"], 450);
  EXPECT_EQ(state["value"]["height"], 780);  // the refused resize changed nothing
  EXPECT_EQ(state["value"]["visible"], true);
  EXPECT_EQ(state["value"]["title"], "OSSEL");
}

TEST_F(ShellWindow, PackedInterfaceIsServedFromThePrivateOrigin) {
  wait_loaded();
  // Fetches from the page's own origin: the index, a made-up route, a missing asset and an encoded
  // climb out of /assets.
  const auto r = js(R"(
    const index = await (await fetch('/index.html')).text();
    const route = await fetch('/deep/route');
    const missing = await fetch('/assets/missing.js');
    const climb = await fetch('/assets/%2e%2e/%2e%2e/etc/passwd');
    return {origin: location.origin, index, route: await route.text(), routeType: route.headers.get('content-type'),
            missing: missing.status, climb: await climb.text(), secure: window.isSecureContext};)");
  EXPECT_EQ(r["origin"], "app://localhost");
  EXPECT_EQ(r["secure"], true);
  EXPECT_FALSE(r["index"].get<std::string>().empty());
  // A path that is not a file is answered with the index as HTML, which lets routes in the page
  // load directly.
  EXPECT_EQ(r["route"], r["index"]);
  EXPECT_EQ(r["routeType"], "text/html; charset=utf-8");
  EXPECT_EQ(r["missing"], 404);
  // %2e%2e decodes to "..", so the path is normalised on the server side and answered like any
  // other route.
  EXPECT_EQ(r["climb"], r["index"]);  // the address resolves to /etc/passwd, a page route, never the file
}

TEST_F(ShellWindow, DroppedFilesReachThePageAsPaths) {
  wait_loaded();
  js("window.__drops = []; window.addEventListener('ossel-file-drop', e => window.__drops.push(e.detail.paths)); "
     "return true;");
  // Names that could break out of the script's string reach the page unchanged.
  const std::vector<std::string> paths = {
      "/home/u/My Photos/it's \"one\".png",
      "/tmp/back\\slash\nnewline.pdf",
      "/tmp/</script><script>alert(1)</script>.png",
      "/tmp/\xc3\xbc\xe2\x80\xa8line separator \xf0\x9f\x99\x82.png",
  };
  // The four valid names plus one with a byte that is not UTF-8.
  std::vector<std::string> offered = paths;
  offered.push_back("/tmp/not-utf8-\xff.png");  // cannot be a JavaScript string: left out
  p->deliver_file_drop(offered);
  json got;
  ASSERT_TRUE(_pump_until([&] {
    got = js("return window.__drops;");
    return got.is_array() && !got.empty();
  }, 20));
  // Exactly one drop event arrives, and its paths list holds the four valid names in the order
  // offered, with the invalid one gone.
  EXPECT_EQ(got, json::array({paths}));
}

// The view runs without the GPU compositor; a WebGL canvas (the graph draws into one) must still
// reach the screen.
TEST_F(ShellWindow, WebGlCanvasReachesTheScreen) {
  wait_loaded();
  // Fills a 120 by 120 WebGL canvas at the top-left with opaque red and waits two animation frames
  // so a drawn frame can reach the screen before the snapshot.
  const auto drawn = js(
      "const c = document.createElement('canvas'); c.width = 120; c.height = 120;"
      "c.style = 'position:fixed;left:0;top:0;width:120px;height:120px;z-index:99999';"
      "document.body.appendChild(c);"
      "const gl = c.getContext('webgl', {preserveDrawingBuffer: true});"
      "if (!gl) return false;"
      "gl.clearColor(1, 0, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT);"
      "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
      "return true;");
  ASSERT_EQ(drawn, true);
  struct shot {
    bool done = false;
    cairo_surface_t *surface = nullptr;
  } st;
  webkit_web_view_get_snapshot(
      p->web_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject *view, GAsyncResult *res, gpointer data) {
        auto *s = static_cast<shot *>(data);
        s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, nullptr);
        s->done = true;
      },
      &st);
  ASSERT_TRUE(_pump_until([&] { return st.done; }));
  ASSERT_NE(st.surface, nullptr);
  cairo_surface_flush(st.surface);
  ASSERT_EQ(cairo_image_surface_get_format(st.surface), CAIRO_FORMAT_ARGB32);
  // Pixel (60, 60), inside the canvas: the row is found by multiplying by the stride in bytes, the
  // column by moving 60 32-bit pixels along it.
  const unsigned char *row = cairo_image_surface_get_data(st.surface) + 60 * cairo_image_surface_get_stride(st.surface);
  const auto *px = reinterpret_cast<const std::uint32_t *>(row) + 60;
  // Masking off alpha leaves red in bits 16 to 23, so pure red reads as 0xff0000.
  EXPECT_EQ(*px & 0xffffffu, 0xff0000u) << std::hex << *px;  // ARGB in the machine's order
  cairo_surface_destroy(st.surface);
}

TEST_F(ShellWindow, NotificationsAreGrantedToTheInterface) {
  wait_loaded();
  // Permission must be granted before any request is made, and stay granted after one.
  const auto r = js("return {before: Notification.permission, asked: await Notification.requestPermission()};");
  EXPECT_EQ(r["before"], "granted") << r;
  EXPECT_EQ(r["asked"], "granted") << r;
}

TEST_F(ShellWindow, AddressesAndFilesGoToTheSystemHandlers) {
  wait_loaded();
  sidecar.port = 1;
  // Clears the log so only this test's handler calls are checked.
  std::filesystem::remove(_record());
  const auto folder = tmp / "vault";
  // Gives reveal_path a real file to point at; the folder around it is what the file manager
  // should receive.
  write_file(folder / "note.md", "x");
  EXPECT_EQ(bridge({{"cmd", "open_url"}, {"args", {{"url", "https://example.test/page?q=1"}}}})["ok"], true);
  // No file manager serves the session bus here, so the note's folder is opened instead.
  EXPECT_EQ(bridge({{"cmd", "reveal_path"}, {"args", {{"path", (folder / "note.md").string()}}}})["ok"], true);
  // A link with target _blank, clicked with the primary button, goes to the browser.
  const auto box = js(
      "const a = document.createElement('a'); a.href = 'https://example.test/blank'; a.target = '_blank';"
      "a.textContent = 'open'; a.style = 'position:fixed;left:0;top:0;width:200px;height:100px;z-index:99999;"
      "display:block;background:red'; document.body.appendChild(a); return true;");
  ASSERT_EQ(box, true);
  // (50, 50) lies inside the 200 by 100 link box placed at the window's top-left.
  _click(GTK_WIDGET(p->web_view()), 50, 50);
  const std::string folder_uri = folder.string();
  // Waits for all three handler calls: the open_url address, the note's folder and the _blank
  // link.
  EXPECT_TRUE(_pump_until([&] {
    const auto r = read_file(_record());
    return r.find("browser https://example.test/page?q=1\n") != std::string::npos &&
           r.find("files " + folder_uri) != std::string::npos &&
           r.find("browser https://example.test/blank\n") != std::string::npos;
  }, 30)) << read_file(_record());
  // Opening the _blank link leaves the view on the app origin.
  EXPECT_EQ(std::string(webkit_web_view_get_uri(p->web_view())).rfind("app://localhost/", 0), 0u);
}

int main(int argc, char **argv) {
  // The temporary home lives until every test has run, since the environment variables point into
  // it.
  temp_dir home;
  g_home = &home;
  _install_fake_handlers();  // before GIO first reads the handler tables
  // GTK is set up before gtest reads the command line, which leaves gtest only the arguments GTK
  // did not take.
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
