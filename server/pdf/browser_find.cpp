/*
 * Finds a browser to print with. On Windows it checks Edge's two usual install paths first.
 * Otherwise it walks the PATH folders for each candidate name in order, and returns the first
 * regular, executable file found.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "server/pdf/browser.h"

namespace ossel::pdf {

namespace fs = std::filesystem;

std::optional<fs::path> find_browser() {
  std::vector<const char *> names = {"msedge"};
#ifdef _WIN32
  for (const char *p : {"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
                        "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe"}) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return fs::path(p);
  }
#else
  // Edge under its Linux names, then Chromium-family browsers.
  names.insert(names.end(), {"microsoft-edge", "microsoft-edge-stable", "chromium", "chromium-browser", "google-chrome"});
#endif
  const char *env = std::getenv("PATH");
  const std::string search = env ? env : "";
  for (const char *name : names) {
    std::size_t start = 0;
    // Splits PATH at each colon; empty pieces are skipped. For "/usr/bin:/bin", the pieces are
    // "/usr/bin" (start 0, end 8) and "/bin" (start 9, end 13); start then becomes 14 and the loop
    // ends. An empty or unset PATH yields nothing.
    while (start <= search.size()) {
      std::size_t end = search.find(':', start);
      if (end == std::string::npos) end = search.size();
      const std::string dir = search.substr(start, end - start);
      if (!dir.empty()) {
        const fs::path candidate = fs::path(dir) / name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
          return candidate;
      }
      start = end + 1;
    }
  }
  return std::nullopt;
}

}  // namespace ossel::pdf
