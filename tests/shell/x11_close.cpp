// Kept apart from the tests: Xlib's macros (None, Success, Status) clash with GoogleTest and httplib.
#include "tests/shell/x11_close.h"

#include <X11/Xlib.h>

#include <string>

namespace ossel::test {

bool close_window(const char *title) {
  Display *d = XOpenDisplay(nullptr);
  if (!d) return false;
  // A window manager's close button sends a WM_PROTOCOLS client message carrying the
  // WM_DELETE_WINDOW atom; the same message is built below.
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False), del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  Window root_ret, parent, *kids = nullptr;
  unsigned n = 0;
  bool sent = false;
  // Only the root window's direct children are searched, and the loop stops at the first title
  // match.
  XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &kids, &n);
  for (unsigned i = 0; i < n && !sent; ++i) {
    char *name = nullptr;
    if (XFetchName(d, kids[i], &name) && name) {
      if (std::string(name) == title) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = kids[i];
        ev.xclient.message_type = protocols;
        ev.xclient.format = 32;
        // With format 32, l[0] holds the requested protocol atom and l[1] the timestamp.
        ev.xclient.data.l[0] = static_cast<long>(del);
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, kids[i], False, NoEventMask, &ev);
        sent = true;
      }
      XFree(name);
    }
  }
  // XQueryTree allocates the child list and XFetchName allocates each name; both are released with
  // XFree.
  if (kids) XFree(kids);
  XFlush(d);
  XCloseDisplay(d);
  return sent;
}

}  // namespace ossel::test
