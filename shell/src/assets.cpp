/*
 * Decides which packed interface file answers a request path, and with what content type.
 * resolve_asset cuts off the query, percent-decodes the path and rebuilds it from its segments,
 * refusing "..". It then asks has_file for the result. A final segment without a dot falls back to
 * index.html for the page's own routes. Anything else is the default 404 answer. mime_for picks
 * the type from the lowercased extension of the last segment.
 */
#include "shell/src/assets.h"

#include <cctype>
#include <utility>
#include <vector>

namespace ossel::shell {

namespace {

int _hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes; false when an escape is malformed or decodes to NUL.
bool _decode(std::string_view in, std::string &out) {
  // Decoded bytes are appended to out. Since decoding comes before the split, "%2F" becomes a
  // separator and "%2e%2e" becomes a refused "..".
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // Two hex digits must follow '%': "ab%4" fails because i + 2 reaches the end.
    if (i + 2 >= in.size()) return false;
    const int hi = _hex(in[i + 1]), lo = _hex(in[i + 2]);
    // "%00" is refused so no NUL reaches a file name.
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

}  // namespace

std::string mime_for(std::string_view file) {
  static const std::vector<std::pair<const char *, const char *>> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
      {".ogg", "audio/ogg"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
  };
  const auto dot = file.rfind('.');
  const auto slash = file.rfind('/');
  // A dot before the last slash belongs to a folder: "v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "application/octet-stream";
  std::string ext(file.substr(dot));
  // Lowercased so "APP.JS" matches ".js". Only the text after the last dot counts, so "x.tar.gz"
  // looks up ".gz".
  for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto &[e, type] : types)
    if (ext == e) return type;
  return "application/octet-stream";
}

asset_answer resolve_asset(std::string_view path, const std::function<bool(const std::string &)> &has_file) {
  const auto cut = path.find_first_of("?#");
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  std::string decoded;
  // A default asset_answer is the 404.
  if (!_decode(path, decoded)) return {};

  // Split into segments; "." is dropped and ".." refused, so no name reaches outside the packed root.
  std::string file;
  std::string last;
  std::size_t start = 0;
  // The <= runs the loop once more for the segment after the last slash. A trailing slash yields
  // an empty segment, which is skipped. For example, "/assets//./app.js" becomes "assets/app.js".
  while (start <= decoded.size()) {
    auto end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    const std::string seg = decoded.substr(start, end - start);
    start = end + 1;
    if (seg.empty() || seg == ".") continue;
    // Backslashes are refused as well.
    if (seg == ".." || seg.find('\\') != std::string::npos) return {};
    if (!file.empty()) file += '/';
    file += seg;
    last = seg;
  }

  if (!file.empty() && has_file(file)) return {200, file, mime_for(file)};
  // "/" and "/notes/today" get index.html when it exists. "/missing.js" has a dot and stays 404.
  if (last.find('.') == std::string::npos && has_file("index.html")) return {200, "index.html", mime_for("index.html")};
  return {};
}

}  // namespace ossel::shell
