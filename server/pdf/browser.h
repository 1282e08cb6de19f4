// The browser that prints the page: found on this system, then run with a time limit.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ossel::pdf {

// Edge where Windows installs it, else the first of Edge's names (and, off Windows, those of
// Chromium-family browsers, which take the same arguments) found as a program in the PATH folders.
std::optional<std::filesystem::path> find_browser();

// How one run of the browser ended.
struct browser_run {
  std::string launch_failure;  // "<kind>: <error>" when it could not be started; empty otherwise
  bool timed_out = false;      // it ran past the limit and was stopped with its helpers
  std::string error_output;    // what it wrote to its error stream (its last 32 KiB at least)
};

// Runs the browser with `args` in its own process group and waits for it, at most `limit`.
browser_run run_browser(const std::filesystem::path &exe, const std::vector<std::string> &args,
                        std::chrono::seconds limit);

}  // namespace ossel::pdf
