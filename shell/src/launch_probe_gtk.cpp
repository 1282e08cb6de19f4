/*
 * Records the launch timeline from the web view when launch reporting is enabled. Web process
 * start and the page's start, commit and finish loading become marks. After loading finishes, a
 * script probe waits until #app has children and two animation frames have passed. It then returns
 * the page's performance timings as JSON, which page_moments turns into further marks. The commit,
 * load and drawn moments are also printed to stdout.
 */
#include "shell/src/launch_probe_gtk.h"

#include <cstdio>
#include <string>

#include "shell/src/launch_timeline.h"

namespace ossel::shell {

namespace {

// Waits for the frame that shows the mounted interface, then reports the page's moments: the
// navigation's steps, the first script's arrival and the interface's own marks ("ossel:…").
constexpr const char *DRAWN_PROBE = R"(return await new Promise((done) => {
  const report = () => {
    const steps = [];
    const nav = performance.getEntriesByType('navigation')[0];
    if (nav) for (const k of ['fetchStart', 'responseEnd', 'domInteractive', 'domContentLoadedEventEnd', 'loadEventEnd'])
      steps.push(['navigation ' + k, nav[k]]);
    const script = performance.getEntriesByType('resource').find((r) => r.name.endsWith('.js'));
    if (script) steps.push(['first script fetched', script.responseEnd]);
    for (const m of performance.getEntriesByType('mark'))
      if (m.name.startsWith('ossel:')) steps.push([m.name.slice(6), m.startTime]);
    steps.push(['interface drawn', performance.now()]);
    done(JSON.stringify({ origin: performance.timeOrigin, steps }));
  };
  const look = () => document.querySelector('#app')?.childElementCount
    ? requestAnimationFrame(() => requestAnimationFrame(report))
    : requestAnimationFrame(look);
  look();
});)";

// A null value means the script failed. The error is printed and freed, and no marks are added.
void _on_drawn_probe(GObject *view, GAsyncResult *result, gpointer) {
  GError *error = nullptr;
  JSCValue *value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    std::fprintf(stderr, "[ossel-next] drawn probe failed: %s\n", error ? error->message : "?");
    g_clear_error(&error);
    return;
  }
  if (jsc_value_is_string(value)) {
    char *text = jsc_value_to_string(value);
    // Each moment page_moments finds in the probe's text becomes a mark at its own time.
    for (const auto &[at, what] : page_moments(text)) launch_mark_at(at, what);
    g_free(text);
  }
  g_object_unref(value);
  std::printf("[ossel-next] interface drawn\n");
  std::fflush(stdout);
}

// load-changed fires once per load stage; only the finished stage starts the probe.
void _on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED) launch_mark("page load started");
  if (event == WEBKIT_LOAD_COMMITTED) {
    launch_mark("page committed");
    std::printf("[ossel-next] page committed\n");
    std::fflush(stdout);
  }
  if (event != WEBKIT_LOAD_FINISHED) return;
  launch_mark("page loaded");
  std::printf("[ossel-next] page loaded\n");
  std::fflush(stdout);
  // A length of -1 means the body is NUL-terminated. The body runs as a function, so its top-level
  // return await works.
  webkit_web_view_call_async_javascript_function(view, DRAWN_PROBE, -1, nullptr, nullptr, nullptr, nullptr,
                                                 _on_drawn_probe, nullptr);
}

void _on_web_process(WebKitWebContext *, gpointer) { launch_mark("web process starting"); }

}  // namespace

// Without launch reporting nothing is connected, so none of these callbacks run.
void watch_launch(WebKitWebContext *context, WebKitWebView *view) {
  if (!launch_report_enabled()) return;
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(_on_web_process), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(_on_load_changed), nullptr);
}

}  // namespace ossel::shell
