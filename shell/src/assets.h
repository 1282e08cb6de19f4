// Which packed file answers a request to the private origin, and with what type.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace ossel::shell {

struct asset_answer {
  int status = 404;
  std::string file;       // packed file name relative to the interface root, e.g. "assets/app.js"
  std::string mime;
};

// `path` is the request's path (no query), `has_file` tells whether a packed file exists.
// Known files are served; a path without an extension is a route of the page and gets index.html;
// anything else (a missing script, a path that climbs out) is 404.
asset_answer resolve_asset(std::string_view path, const std::function<bool(const std::string &)> &has_file);

// Content type from the file extension; application/octet-stream when unknown.
std::string mime_for(std::string_view file);

}  // namespace ossel::shell
