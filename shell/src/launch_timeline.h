// The start's moments for the launch benchmark (bench/launch_bench.py), printed on standard output
// when OSSEL_REPORT_DRAWN is set. Each carries the wall-clock time, the one clock the benchmark, the
// shell and the page (performance.timeOrigin) share, so all of them land on one timeline.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace ossel::shell {

// Reads OSSEL_REPORT_DRAWN once; marks are printed only when it is set and not empty.
bool launch_report_enabled();

// Prints "[ossel-next] moment <ms since the epoch> <what>".
void launch_mark(const std::string &what);

// The same line for a moment measured elsewhere (the page's clock), in ms since the epoch.
void launch_mark_at(double epoch_ms, const std::string &what);

// One moment: ms since the epoch and what happened.
using launch_moment = std::pair<double, std::string>;

// The page's moments from its probe's reply {"origin": <epoch ms>, "steps": [[what, ms since origin],
// ...]}, named "page: <what>". Steps at 0 or below did not happen and are left out, as are malformed
// steps; a reply of another shape gives none.
std::vector<launch_moment> page_moments(const std::string &probe_json);

}  // namespace ossel::shell
