// Where an address the page opens goes: the system's handler, or nowhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "shell/src/link_policy.h"

namespace shell = ossel::shell;

TEST(LinkPolicy, WhereClickedAddressesGo) {
  using A = shell::link_action;
  const std::string app = "app://localhost";
  // click builds an ordinary link click: the link_click flag set, button 1, and no modifier keys.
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
  // add takes the request by value, so the blocks below can keep changing r without altering cases
  // already stored.
  auto add = [&](const char *name, shell::link_request r, A want) { cases.push_back({name, std::move(r), want}); };
  {
    // A new-window click goes out only for the https address clicked with button 1; a file
    // address, button 2, or a request that is not a link click, as from window.open, is ignored.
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
    // Ctrl keeps an interface route inside and sends https out; shift alone still counts as a
    // click, but shift with alt or meta is ignored.
    auto r = click("app://localhost/notes");
    r.ctrl = true;
    add("ctrl-click on an interface route stays", r, A::FOLLOW);
    r.url = "https://example.test/";
    add("ctrl-click https", r, A::OPEN_EXTERNALLY);
    r.ctrl = false;
    r.shift = true;
    // The lambda copies r, so only this case gets the mailto address and the next ones keep the
    // https address.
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
    // A default request is not a link click: loading the interface itself is followed, sending the
    // main frame to an outside page is ignored, and the same address in a sub-frame is followed.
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
  // origin_of lowercases scheme and host, keeps the port, and drops path and query; about:blank
  // yields an empty origin.
  EXPECT_EQ(shell::origin_of("HTTP://LocalHost:1420/x?y"), "http://localhost:1420");
  EXPECT_EQ(shell::origin_of("about:blank"), "");
}
