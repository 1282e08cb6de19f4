// The shell's decisions that need no display: the bridge, links, packed files, window state and
// the server process.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "shell/src/assets.h"
#include "shell/src/bridge.h"
#include "shell/src/link_policy.h"
#include "shell/src/sidecar_process.h"
#include "shell/src/tray.h"
#include "shell/src/window_state.h"
#include "tests/support/temp_dir.h"

namespace shell = ossel::shell;
using nlohmann::json;
using ossel::test::read_file;
using ossel::test::temp_dir;
using ossel::test::write_file;

namespace {

// Records what the shell asked of the desktop, in order.
class recording_platform : public shell::platform {
 public:
  // One text per desktop-changing call, in call order; the queries and the tray and run hooks
  // leave it untouched.
  std::vector<std::string> calls;
  // What is_visible reports; the tray cases set it to true, false or std::nullopt.
  std::optional<bool> visible = true;

  std::optional<bool> is_visible() override { return visible; }
  void show() override { calls.push_back("show"); }
  void hide() override { calls.push_back("hide"); }
  void unminimize() override { calls.push_back("unminimize"); }
  void focus() override { calls.push_back("focus"); }
  void unmaximize() override { calls.push_back("unmaximize"); }
  void set_fullscreen(bool on) override { calls.push_back(on ? "fullscreen on" : "fullscreen off"); }
  // The window_state bridge case expects exactly these numbers and this title in its answer.
  shell::window_info info() override {
    shell::window_info w;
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
  void reveal(const shell::fs::path &p) override { calls.push_back("reveal " + p.string()); }
  void build_tray(std::function<void(const std::string &)>, std::function<void()>) override {}
  // Returns 0 at once without calling its function, so no test here enters a main loop.
  int run(std::function<void()>) override { return 0; }
  void request_exit(int code) override { calls.push_back("exit " + std::to_string(code)); }
  // Runs the posted function immediately, so its calls land in calls before post returns.
  void post(std::function<void()> fn) override { fn(); }
};

// Puts "; " between entries and gives "" for none, which is what an untouched host is compared
// against.
std::string _joined(const std::vector<std::string> &v) {
  std::string out;
  for (const auto &s : v) out += (out.empty() ? "" : "; ") + s;
  return out;
}

}  // namespace

// ---- bridge ---------------------------------------------------------------------------------

TEST(Bridge, CommandsAndRefusals) {
  // Gives the reveal case a file that exists; its path enters the JSON through
  // json(existing).dump() so it is escaped.
  temp_dir tmp;
  write_file(tmp / "note.md", "x");
  const std::string existing = (tmp / "note.md").string();
  // Filled in before the loop, so the address answer is built from port 4321.
  shell::sidecar_record sidecar;
  sidecar.token = "feedc0de";
  sidecar.port = 4321;
  struct Case {
    const char *name;
    std::string message;
    const char *error;     // substring of the refusal, nullptr when the command succeeds
    std::string result;    // JSON of the result when it succeeds
    std::string calls;     // what reached the desktop
  } cases[] = {
      {"server address", R"({"cmd":"get_sidecar_url"})", nullptr, R"("http://127.0.0.1:4321")", ""},
      {"access token", R"({"cmd":"get_sidecar_token"})", nullptr, R"("feedc0de")", ""},
      {"https", R"({"cmd":"open_url","args":{"url":"https://example.test/a?b=1"}})", nullptr, "null",
       "open https://example.test/a?b=1"},
      {"mailto", R"({"cmd":"open_url","args":{"url":"mailto:me@example.test"}})", nullptr, "null",
       "open mailto:me@example.test"},
      {"tel", R"({"cmd":"open_url","args":{"url":"tel:+15551234"}})", nullptr, "null", "open tel:+15551234"},
      {"scheme case", R"({"cmd":"open_url","args":{"url":"HTTP://example.test"}})", nullptr, "null",
       "open HTTP://example.test"},
      {"file address", R"({"cmd":"open_url","args":{"url":"file:///etc/passwd"}})", "only http, https, mailto and tel", "", ""},
      {"script address", R"J({"cmd":"open_url","args":{"url":"javascript:alert(1)"}})J", "only http", "", ""},
      {"no scheme", R"({"cmd":"open_url","args":{"url":"/usr/bin/xterm"}})", "only http", "", ""},
      {"space smuggled", R"({"cmd":"open_url","args":{"url":"https://a.test/ --new-tab"}})", "spaces or control", "", ""},
      {"newline smuggled", R"({"cmd":"open_url","args":{"url":"https://a.test/\nfile:///x"}})", "spaces or control", "", ""},
      {"url missing", R"({"cmd":"open_url"})", "missing argument 'url'", "", ""},
      {"url not text", R"({"cmd":"open_url","args":{"url":5}})", "argument 'url' must be a text", "", ""},
      {"reveal file", R"({"cmd":"reveal_path","args":{"path":)" + json(existing).dump() + "}}", nullptr, "null",
       "reveal " + existing},
      {"reveal relative", R"({"cmd":"reveal_path","args":{"path":"notes/a.md"}})", "absolute path", "", ""},
      {"reveal missing", R"({"cmd":"reveal_path","args":{"path":"/no/such/file.md"}})", "no such file or folder", "", ""},
      {"fullscreen on", R"({"cmd":"set_fullscreen","args":{"on":true}})", nullptr, "null", "fullscreen on"},
      {"fullscreen off", R"({"cmd":"set_fullscreen","args":{"on":false}})", nullptr, "null", "fullscreen off"},
      {"fullscreen not boolean", R"({"cmd":"set_fullscreen","args":{"on":"yes"}})", "true or false", "", ""},
      {"window state",
       R"({"cmd":"window_state"})", nullptr,
       R"({"focused":false,"fullscreen":false,"height":1170,"maximized":false,"minimized":false,"scale_factor":1.5,"title":"OSSEL","visible":true,"width":675,"x":10,"y":20})",
       ""},
      {"resize refused", R"({"cmd":"set_window_size","args":{"width":450,"height":980}})", "set_window_size is not allowed", "", ""},
      {"close refused", R"({"cmd":"close"})", "unknown command: close", "", ""},
      {"no cmd", R"({"args":{}})", "needs a 'cmd' text", "", ""},
      {"cmd not text", R"({"cmd":7})", "needs a 'cmd' text", "", ""},
      {"args not object", R"({"cmd":"open_url","args":["https://a.test"]})", "'args' must be an object", "", ""},
      {"not an object", R"(["get_sidecar_url"])", "needs a 'cmd' text", "", ""},
      {"not JSON", R"({"cmd":)", "not JSON", "", ""},
  };
  // A new host per case keeps each case's calls apart.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    recording_platform host;
    // Refusals must arrive as bridge_refused carrying the expected substring; a normal return
    // records a failure, and other exception types escape the test.
    if (c.error) {
      try {
        shell::run_bridge_message(c.message, host, sidecar);
        ADD_FAILURE() << "expected a refusal";
      } catch (const shell::bridge_refused &e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
    } else {
      // Parsed on both sides, so the comparison ignores key order and whitespace.
      EXPECT_EQ(json::parse(shell::run_bridge_message(c.message, host, sidecar)), json::parse(c.result));
    }
    // Refused cases all expect "", so a refusal must happen before anything reaches the desktop.
    EXPECT_EQ(_joined(host.calls), c.calls);
  }
}

// An unset token and port make both commands throw; after setting them, repeated asks return the
// same values each time.
TEST(Bridge, ServerAddressAndTokenFailUntilRegisteredThenNeverChange) {
  recording_platform host;
  shell::sidecar_record sidecar;
  const json ask = {{"cmd", "get_sidecar_url"}};
  const json ask_token = {{"cmd", "get_sidecar_token"}};
  EXPECT_THROW(shell::run_bridge_command(ask, host, sidecar), shell::bridge_refused);
  EXPECT_THROW(shell::run_bridge_command(ask_token, host, sidecar), shell::bridge_refused);
  sidecar.token = shell::make_access_token();
  sidecar.port = 50123;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(shell::run_bridge_command(ask, host, sidecar), "http://127.0.0.1:50123");
    EXPECT_EQ(shell::run_bridge_command(ask_token, host, sidecar), sidecar.token);
  }
}

// Each token must be 64 lowercase hex digits, two per byte for 32 bytes, and two calls in a row
// must give different tokens.
TEST(SidecarProcess, AccessTokensAre32FreshRandomBytes) {
  const std::string a = shell::make_access_token(), b = shell::make_access_token();
  for (const auto &t : {a, b}) {
    EXPECT_EQ(t.size(), 64u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
  }
  EXPECT_NE(a, b);
}

// ---- links ----------------------------------------------------------------------------------

TEST(LinkPolicy, WhereClickedAddressesGo) {
  using A = shell::link_action;
  // The interface's own origin; addresses under it are routes of the page itself.
  const std::string app = "app://localhost";
  // An ordinary left-button link click with no modifier keys.
  auto click = [](std::string url) {
    shell::link_request r;
    r.url = std::move(url);
    r.link_click = true;
    r.button = 1;
    return r;
  };
  struct Case {
    const char *name;
    shell::link_request req;
    A want;
  };
  std::vector<Case> cases;
  // Takes r by value, so later edits to r leave stored cases alone.
  auto add = [&](const char *name, shell::link_request r, A want) { cases.push_back({name, std::move(r), want}); };
  {
    // New-window requests: only a clicked https link with button 1 goes out; a file address, the
    // middle button, or a script opening a window is ignored.
    auto r = click("https://example.test/");
    r.new_window = true;
    add("_blank https goes to the browser", r, A::OPEN_EXTERNALLY);
    r.url = "file:///etc/passwd";
    add("_blank file is not handed to the system", r, A::IGNORE);
    r.url = "https://example.test/";
    r.button = 2;
    add("_blank with the middle button", r, A::IGNORE);
    r.button = 1;
    r.link_click = false;
    add("window.open from a script", r, A::IGNORE);
  }
  {
    // Ctrl or shift alone still count as a click, so interface routes stay and outside addresses
    // go out; adding alt or meta makes it no plain click, and it is ignored.
    auto r = click("app://localhost/notes");
    r.ctrl = true;
    add("ctrl-click on an interface route stays", r, A::FOLLOW);
    r.url = "https://example.test/";
    add("ctrl-click https", r, A::OPEN_EXTERNALLY);
    r.ctrl = false;
    r.shift = true;
    // Copies r so the mailto address belongs to this case only.
    add("shift-click mailto", [&] { auto m = r; m.url = "mailto:a@b.test"; return m; }(), A::OPEN_EXTERNALLY);
    r.alt = true;
    add("shift-alt-click is not a plain click", r, A::IGNORE);
    r.alt = false;
    r.meta = true;
    add("shift-meta-click is not a plain click", r, A::IGNORE);
  }
  add("plain click inside the interface", click("app://localhost/deep/route"), A::FOLLOW);
  add("plain click to an outside page", click("https://example.test/"), A::OPEN_EXTERNALLY);
  add("plain click to a file", click("file:///home/x/a.md"), A::IGNORE);
  {
    // Not a link click: in the main frame only the interface itself may load, while a sub-frame is
    // followed whatever its address.
    shell::link_request r;
    r.url = "app://localhost/";
    add("reload of the interface", r, A::FOLLOW);
    r.url = "https://evil.test/";
    add("script sends the page away", r, A::IGNORE);
    r.main_frame = false;
    add("sub-frame", r, A::FOLLOW);
  }
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<int>(shell::decide_link(c.req, app)), static_cast<int>(c.want));
  }
  // Scheme and host are lowercased, the port kept, path and query dropped; about:blank has no
  // origin.
  EXPECT_EQ(shell::origin_of("HTTP://LocalHost:1420/x?y"), "http://localhost:1420");
  EXPECT_EQ(shell::origin_of("about:blank"), "");
}

// ---- packed files ---------------------------------------------------------------------------

TEST(Assets, RequestToPackedFile) {
  // The packed file names; has answers from this set in place of a lookup in the packed files.
  const std::set<std::string> packed = {"index.html", "assets/app.js", "assets/app.css", "icons/help.png",
                                        "a b.txt"};
  auto has = [&](const std::string &f) { return packed.count(f) > 0; };
  struct Case {
    const char *path;
    int status;
    const char *file;
    const char *mime;
  } cases[] = {
      {"/", 200, "index.html", "text/html; charset=utf-8"},
      {"/index.html", 200, "index.html", "text/html; charset=utf-8"},
      {"/assets/app.js", 200, "assets/app.js", "text/javascript; charset=utf-8"},
      {"/assets/app.css?v=3", 200, "assets/app.css", "text/css; charset=utf-8"},
      {"/icons/help.png#x", 200, "icons/help.png", "image/png"},
      {"/a%20b.txt", 200, "a b.txt", "text/plain; charset=utf-8"},
      {"//assets//app.js", 200, "assets/app.js", "text/javascript; charset=utf-8"},
      {"/deep/route", 200, "index.html", "text/html; charset=utf-8"},
      {"/settings?tab=1", 200, "index.html", "text/html; charset=utf-8"},
      {"/assets/missing.js", 404, "", ""},
      {"/missing.png", 404, "", ""},
      {"/assets/../index.html", 404, "", ""},
      {"/%2e%2e/etc/passwd", 404, "", ""},
      {"/assets%2f..%2f..%2fsecret", 404, "", ""},
      {"/bad%zz", 404, "", ""},
      {"/nul%00byte", 404, "", ""},
      {"/back\\slash", 404, "", ""},
  };
  // The cases expect query and fragment cut, %-escapes decoded and repeated slashes collapsed, so
  // "/a%20b.txt" finds "a b.txt". A missing path without an extension is a route and gets
  // index.html; missing names with an extension get 404. Any "..", encoded slash or dots, bad or
  // %00 escape, or backslash is 404 with no fallback.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const auto a = shell::resolve_asset(c.path, has);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.file, c.file);
    // A 404 leaves both file and mime empty.
    EXPECT_EQ(a.mime, c.mime);
  }
  // Without any packed page even a route gets 404 rather than an empty reply.
  EXPECT_EQ(shell::resolve_asset("/deep", [](const std::string &) { return false; }).status, 404);
}

// mime_for reads only the last name's extension, ignoring case: a.MJS is JavaScript, while the dot
// in the folder dir.v2 does not count, so README, like a name with no extension, is
// application/octet-stream.
TEST(Assets, TypesByExtension) {
  struct Case {
    const char *file;
    const char *mime;
  } cases[] = {{"a.MJS", "text/javascript; charset=utf-8"}, {"f.woff2", "font/woff2"}, {"x.svg", "image/svg+xml"},
               {"m.wasm", "application/wasm"},              {"dir.v2/README", "application/octet-stream"},
               {"noext", "application/octet-stream"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(shell::mime_for(c.file), c.mime);
  }
}

// ---- window state ---------------------------------------------------------------------------

TEST(WindowState, SizeAndPositionSurviveAndOtherEntriesStay) {
  // The file starts with an unrelated settings entry, which saving the main entry must keep
  // unchanged.
  temp_dir tmp;
  const auto file = tmp / "cfg" / ".window-state.json";
  write_file(file, R"({"settings": {"width": 1, "height": 2}})");
  shell::window_state_record r;
  r.width = 450;
  r.height = 900;
  r.x = -30;  // left of the primary screen is a real position
  r.y = 40;
  r.maximized = true;
  r.fullscreen = true;
  // Writes the record under "main" beside the entries already in the file.
  shell::save_window_state(file, r);

  const auto doc = json::parse(read_file(file));
  EXPECT_EQ(doc["settings"], json::parse(R"({"width": 1, "height": 2})"));
  // Besides the recorded fields, the saved entry must also carry prev_x, prev_y, visible and
  // decorated.
  for (const char *key : {"width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"})
    EXPECT_TRUE(doc["main"].contains(key)) << key;

  // Reads back size and position; the negative x must survive the round trip.
  const auto p = shell::load_window_placement(file);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width, 450);
  EXPECT_EQ(p->height, 900);
  EXPECT_EQ(p->x, -30);
  EXPECT_EQ(p->y, 40);
  // No temporary file is left beside it.
  int files = 0;
  // Counting regular files in the folder: 1 means only the state file, with no temporary write
  // left over.
  for (const auto &e : std::filesystem::directory_iterator(file.parent_path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

// placed is whether load_window_placement gives anything; positioned is whether that placement has
// an x.
TEST(WindowState, DamagedFilesAreIgnored) {
  temp_dir tmp;
  struct Case {
    const char *name;
    const char *text;  // nullptr: no file
    bool placed;
    bool positioned;
  } cases[] = {
      {"no file", nullptr, false, false},
      {"not JSON", "{\"main\": {\"width\": 4", false, false},
      {"a list", "[1, 2]", false, false},
      {"entry not an object", R"({"main": "450x780"})", false, false},
      {"width as text", R"({"main": {"width": "450", "height": 780}})", false, false},
      {"negative size", R"({"main": {"width": -450, "height": 780}})", false, false},
      {"absurd size", R"({"main": {"width": 450, "height": 1e12}})", false, false},
      {"fractional size", R"({"main": {"width": 450.5, "height": 780}})", false, false},
      {"size only", R"({"main": {"width": 450, "height": 700}})", true, false},
      {"half a position", R"({"main": {"width": 450, "height": 700, "x": 3}})", true, false},
      {"whole entry", R"({"main": {"width": 450, "height": 700, "x": 3, "y": 4, "maximized": true}})", true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own file named after it; the "no file" case writes nothing, so the load
    // sees a missing file.
    const auto file = tmp / (std::string(c.name) + ".json");
    if (c.text) write_file(file, c.text);
    const auto p = shell::load_window_placement(file);
    // Wrong types, negative, huge or fractional sizes give no placement at all; a size without
    // both x and y keeps the size and drops the position.
    EXPECT_EQ(p.has_value(), c.placed);
    if (p) {
      EXPECT_EQ(p->x.has_value(), c.positioned);
    }
  }
}

// window_state_file uses XDG_CONFIG_HOME only when it is absolute, else HOME/.config, and appends
// app.ossel.next/.window-state.json.
TEST(WindowState, FileLivesInTheConfigFolder) {
  const char *old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char *old_home = std::getenv("HOME");
  // The old values are copied into strings, since a later setenv may overwrite the text getenv
  // pointed to.
  const std::string keep_xdg = old_xdg ? old_xdg : "", keep_home = old_home ? old_home : "";
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(shell::window_state_file(), "/cfg/app.ossel.next/.window-state.json");
  ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // not absolute: ignored, as XDG says
  EXPECT_EQ(shell::window_state_file(), "/home/someone/.config/app.ossel.next/.window-state.json");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(shell::window_state_file(), "/home/someone/.config/app.ossel.next/.window-state.json");
  // Only variables that were set before the test are put back.
  if (old_xdg) ::setenv("XDG_CONFIG_HOME", keep_xdg.c_str(), 1);
  if (old_home) ::setenv("HOME", keep_home.c_str(), 1);
}

// fit_width divides the physical size by the scale and, when the logical width is over 450,
// returns 450 and the scaled height; otherwise it returns nothing.
TEST(WindowState, WidthIsCutBackTo450Logical) {
  struct Case {
    const char *name;
    int width, height;
    double scale;
    bool cut;
    double want_w, want_h;
  } cases[] = {
      {"600 logical at 1.5", 900, 1200, 1.5, true, 450, 800},
      {"exactly 450 logical at 1.5", 675, 1200, 1.5, false, 0, 0},
      {"450 at 1", 450, 780, 1.0, false, 0, 0},
      {"half a pixel over is still 450", 901, 1560, 2.0, false, 0, 0},
      {"451 at 1", 451, 780, 1.0, true, 450, 780},
      {"unreadable scale counts as 1", 800, 600, 0.0, true, 450, 600},
  };
  // 900 at 1.5 is 600 logical, cut to 450 with 1200 / 1.5 = 800 high; 675 at 1.5 is exactly 450
  // and 901 at 2.0 is 450.5, both left alone; 451 at 1.0 is cut; a scale of 0 is taken as 1, so
  // 800 is cut and the height stays 600.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto fit = shell::fit_width(c.width, c.height, c.scale);
    // ASSERT stops the whole test on a mismatch, so the first wrong case hides the rest.
    ASSERT_EQ(fit.has_value(), c.cut);
    if (fit) {
      EXPECT_DOUBLE_EQ(fit->first, c.want_w);
      EXPECT_DOUBLE_EQ(fit->second, c.want_h);
    }
  }
}

// ---- tray -----------------------------------------------------------------------------------

TEST(Tray, ToggleAndMenu) {
  // A click flips the window: shown hides, hidden gets show, unminimize and focus, and an unknown
  // visibility does nothing. Menu ids map to show, hide or exit 0; an unknown id does nothing.
  struct Case {
    const char *name;
    std::optional<bool> visible;
    const char *action;  // "toggle" or a menu id
    const char *calls;
  } cases[] = {
      {"click on a shown window hides it", true, "toggle", "hide"},
      {"click on a hidden window brings it back", false, "toggle", "show; unminimize; focus"},
      {"window cannot be asked", std::nullopt, "toggle", ""},
      {"Show", true, "tray-show", "show; unminimize; focus"},
      {"Hide", true, "tray-hide", "hide"},
      {"Quit", true, "tray-quit", "exit 0"},
      {"unknown item", true, "tray-other", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    recording_platform p;
    p.visible = c.visible;
    // "toggle" selects tray_toggle; any other action text is passed to tray_menu_event as a menu
    // id.
    if (std::string(c.action) == "toggle")
      shell::tray_toggle(p);
    else
      shell::tray_menu_event(p, c.action);
    EXPECT_EQ(_joined(p.calls), c.calls);
  }
  // The menu holds exactly three entries, in the order Show, Hide, Quit.
  ASSERT_EQ(shell::TRAY_MENU.size(), 3u);
  EXPECT_STREQ(shell::TRAY_MENU[0].text, "Show");
  EXPECT_STREQ(shell::TRAY_MENU[1].text, "Hide");
  EXPECT_STREQ(shell::TRAY_MENU[2].text, "Quit");
}

// ---- the server process ---------------------------------------------------------------------

namespace {

// A stand-in server that reports how it was started, then waits to be killed.
std::filesystem::path _fake_server(const temp_dir &tmp) {
  // The script writes its arguments, the file behind its standard input and OSSEL_TOKEN into files
  // beside itself, then its pid through a temporary name and mv, so a reader never sees a
  // half-written pid file. exec sleep 600 keeps the same pid, so that pid is the process that must
  // be stopped.
  const auto dir = tmp / "bin";
  const auto program = dir / "ossel-sidecar";
  write_file(program,
             "#!/bin/sh\n"
             "echo \"$@\" > \"$(dirname \"$0\")/args\"\n"
             "readlink /proc/self/fd/0 > \"$(dirname \"$0\")/stdin\"\n"
             "printf '%s\\n' \"$OSSEL_TOKEN\" > \"$(dirname \"$0\")/token\"\n"
             "echo $$ > \"$(dirname \"$0\")/pid.tmp\" && mv \"$(dirname \"$0\")/pid.tmp\" \"$(dirname \"$0\")/pid\"\n"
             "exec sleep 600\n");
  ::chmod(program.c_str(), 0755);
  return program;
}

// Polls every 20 ms until the deadline, then checks once more, so a condition that turns true at
// the last moment still counts.
bool _wait_for(const std::function<bool()> &done, int seconds = 30) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Gone, or a zombie nobody has reaped yet: either way it runs no more.
bool _process_ended(pid_t pid) {
  // An empty read of /proc/<pid>/stat is taken as a process that is gone.
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  // The state letter sits two characters after the last ')', because the name in parentheses may
  // itself hold spaces or ')': "12 (sleep) Z ..." gives 'Z'.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace

// pick_free_port must return a port that a new loopback socket can still bind right away.
TEST(SidecarProcess, FreePortCanBeBoundAgain) {
  const auto port = shell::pick_free_port();
  EXPECT_GT(port, 0);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  // strerror(errno) names the bind failure if the port was taken.
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << std::strerror(errno);
  ::close(fd);
}

// locate_sidecar looks for ossel-sidecar in the shell's own folder; the error texts are compared
// exactly.
TEST(SidecarProcess, LocatingTheServer) {
  temp_dir tmp;
  struct Case {
    const char *name;
    std::filesystem::path exe;
    bool create;
    std::string error;
  } cases[] = {
      {"beside the shell", tmp / "bin" / "ossel-next", true, ""},
      {"missing", tmp / "empty" / "ossel-next", false,
       "spawn ossel sidecar: bundled sidecar missing at " + (tmp / "empty" / "ossel-sidecar").string()},
      {"no folder", "ossel-next", false, "spawn ossel sidecar: no parent of current_exe"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // An empty file is enough for the found case, so only the name's presence is checked.
    if (c.create) write_file(c.exe.parent_path() / "ossel-sidecar", "");
    try {
      EXPECT_EQ(shell::locate_sidecar(c.exe), c.exe.parent_path() / "ossel-sidecar");
      // Reaching here means no throw, which only the case without an error text allows.
      EXPECT_TRUE(c.error.empty());
    } catch (const shell::startup_error &e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

// OSSEL_TOKEN is set in the test's own environment before spawning, so the script's token file
// shows whether the given token replaced the inherited one.
TEST(SidecarProcess, StartsWithPortAndNullInputAndStopsForGood) {
  temp_dir tmp;
  const auto program = _fake_server(tmp);
  shell::sidecar_record record;
  ::setenv("OSSEL_TOKEN", "inherited-from-the-shell", 1);
  record.child = shell::spawn_sidecar(program, 40123, "c0ffee");
  ::unsetenv("OSSEL_TOKEN");
  // The pid file is the script's last write, so args, stdin and token exist once it appears.
  ASSERT_TRUE(_wait_for([&] { return std::filesystem::exists(tmp / "bin" / "pid"); }));
  // The token reaches the server in its environment only, replacing any the shell inherited.
  EXPECT_EQ(read_file(tmp / "bin" / "args"), "--port 40123\n");
  EXPECT_EQ(read_file(tmp / "bin" / "token"), "c0ffee\n");
  EXPECT_EQ(read_file(tmp / "bin" / "stdin"), "/dev/null\n");
  // Read before stop_sidecar, which clears record.child.
  const pid_t pid = record.child->pid;
  shell::stop_sidecar(record);
  EXPECT_FALSE(record.child.has_value());
  EXPECT_TRUE(_process_ended(pid));
  shell::stop_sidecar(record);  // a second exit request finds nothing to do
}

// With mode 0644 the file cannot be executed, and the error must be "spawn ossel sidecar: "
// followed by the system's text for that failure.
TEST(SidecarProcess, ProgramThatCannotStartReportsTheSystemError) {
  temp_dir tmp;
  write_file(tmp / "ossel-sidecar", "not a program");
  ::chmod((tmp / "ossel-sidecar").c_str(), 0644);
  try {
    shell::spawn_sidecar(tmp / "ossel-sidecar", 1, "t");
    ADD_FAILURE() << "expected a start-up error";
  } catch (const shell::startup_error &e) {
    EXPECT_EQ(std::string(e.what()), "spawn ossel sidecar: Permission denied");
  }
}

TEST(SidecarProcess, ServerDiesWithAKilledShell) {
  temp_dir tmp;
  const auto program = _fake_server(tmp);
  // A stand-in shell that starts the server and then is killed without any chance to clean up.
  const pid_t shell_pid = ::fork();
  ASSERT_GE(shell_pid, 0);
  // The child plays the shell: it spawns the server, then waits in pause until killed; _exit skips
  // the exit handlers of the copied test process, and code 3 marks a failed spawn.
  if (shell_pid == 0) {
    try {
      shell::spawn_sidecar(program, 40124, "t");
    } catch (...) {
      ::_exit(3);
    }
    ::pause();
    ::_exit(0);
  }
  // The server's pid comes from its pid file, written only once it is running.
  ASSERT_TRUE(_wait_for([&] { return std::filesystem::exists(tmp / "bin" / "pid"); }));
  const pid_t server = std::stoi(read_file(tmp / "bin" / "pid"));
  EXPECT_FALSE(_process_ended(server));
  ::kill(shell_pid, SIGKILL);
  // Reaping the killed child leaves the check below to look only at the server, which counts as
  // ended even as an unreaped zombie.
  int status = 0;
  ::waitpid(shell_pid, &status, 0);
  EXPECT_TRUE(_wait_for([&] { return _process_ended(server); })) << "the server outlived its shell";
  // If the server is still up after the wait, it is killed here so the sleeping process does not
  // outlast the test.
  if (!_process_ended(server)) ::kill(server, SIGKILL);
}
