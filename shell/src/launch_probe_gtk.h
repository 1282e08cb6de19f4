// The launch benchmark's view of the web view: when its web process starts, when the page commits
// and loads, and, once the mounted interface's frame is shown, the page's own moments.
#pragma once
#include <webkit2/webkit2.h>

namespace ossel::shell {

// Connects the probes when launch_report_enabled(); does nothing otherwise.
void watch_launch(WebKitWebContext *context, WebKitWebView *view);

}  // namespace ossel::shell
