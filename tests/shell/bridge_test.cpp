// The bridge commands the page may send: what each answers, and what it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "shell/src/bridge.h"
#include "shell/src/sidecar_process.h"
#include "tests/shell/recording_platform.h"
#include "tests/support/temp_dir.h"

namespace shell = ossel::shell;
using nlohmann::json;
using ossel::test::temp_dir;
using ossel::test::write_file;
using ossel::test::recording_platform;
using ossel::test::joined;

// Each case runs one message through run_bridge_message with a fresh recording_platform, then
// checks the answer or the refusal text, and also the desktop calls that one message caused.
TEST(Bridge, CommandsAndRefusals) {
  // The reveal case needs a path that exists while the test runs, so one file is written here; its
  // path goes into the message through json(existing).dump(), which quotes and escapes it as valid
  // JSON.
  temp_dir tmp;
  write_file(tmp / "note.md", "x");
  const std::string existing = (tmp / "note.md").string();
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
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    recording_platform host;
    // A refusal must come as bridge_refused; a normal return is marked by ADD_FAILURE, and any
    // other exception type escapes and fails the test. The expected text is only a substring, so
    // "only http" also matches the longer refusal the file address case spells out.
    if (c.error) {
      try {
        shell::run_bridge_message(c.message, host, sidecar);
        ADD_FAILURE() << "expected a refusal";
      } catch (const shell::bridge_refused &e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
    } else {
      // Both sides are parsed before comparing, so key order and spacing do not matter: the
      // window_state answer passes whatever order its keys come in.
      EXPECT_EQ(json::parse(shell::run_bridge_message(c.message, host, sidecar)), json::parse(c.result));
    }
    // Every refusal case expects "" here, so nothing may reach the desktop before a message is
    // refused; joined gives "" when no call was recorded.
    EXPECT_EQ(joined(host.calls), c.calls);
  }
}

// Both commands must be refused while the record has no token and port; once they are set, three
// rounds of asking return the same address and token, so reading them neither uses them up nor
// makes new ones.
TEST(Bridge, ServerAddressAndTokenFailUntilRegisteredThenNeverChange) {
  recording_platform host;
  shell::sidecar_record sidecar;
  const json ask = {{"cmd", "get_sidecar_url"}};
  const json ask_token = {{"cmd", "get_sidecar_token"}};
  EXPECT_THROW(shell::run_bridge_command(ask, host, sidecar), shell::bridge_refused);
  EXPECT_THROW(shell::run_bridge_command(ask_token, host, sidecar), shell::bridge_refused);
  // A token from make_access_token is used, and the answers are compared with whatever it produced
  // rather than with a fixed text.
  sidecar.token = shell::make_access_token();
  sidecar.port = 50123;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(shell::run_bridge_command(ask, host, sidecar), "http://127.0.0.1:50123");
    EXPECT_EQ(shell::run_bridge_command(ask_token, host, sidecar), sidecar.token);
  }
}
