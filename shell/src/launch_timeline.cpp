/*
 * Prints start-up moments as milliseconds since the epoch, only when the environment switch is
 * set. launch_mark stamps the current wall-clock time and passes it to launch_mark_at, which does
 * the printing. page_moments turns the page probe's JSON reply into moments moved onto that same
 * clock.
 */
#include "shell/src/launch_timeline.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace ossel::shell {

bool launch_report_enabled() {
  static const bool on = [] {
    const char *v = std::getenv("OSSEL_REPORT_DRAWN");
    return v && *v;
  }();
  return on;
}

void launch_mark_at(double epoch_ms, const std::string &what) {
  if (!launch_report_enabled()) return;
  std::printf("[ossel-next] moment %.3f %s\n", epoch_ms, what.c_str());
  std::fflush(stdout);
}

void launch_mark(const std::string &what) {
  if (!launch_report_enabled()) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  launch_mark_at(std::chrono::duration<double, std::milli>(now).count(), what);
}

std::vector<launch_moment> page_moments(const std::string &probe_json) {
  std::vector<launch_moment> out;
  // Parsing without exceptions turns bad text into a discarded value, which is not an object, so
  // the result is empty.
  const auto doc = nlohmann::json::parse(probe_json, nullptr, false);
  if (!doc.is_object()) return out;
  const auto origin = doc.find("origin");
  const auto steps = doc.find("steps");
  if (origin == doc.end() || !origin->is_number() || steps == doc.end() || !steps->is_array()) return out;
  for (const auto &step : *steps) {
    if (!step.is_array() || step.size() != 2 || !step[0].is_string() || !step[1].is_number()) continue;
    const double at = step[1].get<double>();
    if (at <= 0) continue;
    // Example: origin 1000 and step ["paint", 12.5] give (1012.5, "page: paint").
    out.emplace_back(origin->get<double>() + at, "page: " + step[0].get<std::string>());
  }
  return out;
}

}  // namespace ossel::shell
