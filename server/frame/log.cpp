/*
 * Writes warnings and errors to stderr as one prefixed line each; a shared mutex stops lines from
 * concurrent threads interleaving.
 */
#include "server/frame/log.h"

#include <cstdio>
#include <mutex>

namespace ossel::frame {

namespace {
std::mutex g_log_mutex;
void _line(const char *level, const std::string &text) {
  std::lock_guard<std::mutex> g(g_log_mutex);
  // Flushed at once so a line is on the stream even if the process dies right after.
  std::fprintf(stderr, "[ossel-sidecar] %s: %s\n", level, text.c_str());
  std::fflush(stderr);
}
}  // namespace

void log_warning(const std::string &text) { _line("warning", text); }
void log_error(const std::string &text) { _line("error", text); }

}  // namespace ossel::frame
