// The packed interface files: which request gets which file and which type.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "shell/src/assets.h"

namespace shell = ossel::shell;

TEST(Assets, RequestToPackedFile) {
  // "a b.txt" checks percent-decoding: the request /a%20b.txt must reach it.
  const std::set<std::string> packed = {"index.html", "assets/app.js", "assets/app.css", "icons/help.png",
                                        "a b.txt"};
  // resolve_asset asks this predicate whether a file is packed, so the table needs no real files.
  auto has = [&](const std::string &f) { return packed.count(f) > 0; };
  // Query strings, fragments and doubled slashes are dropped before lookup; routes such as
  // /deep/route fall back to index.html, while /missing.png and /assets/missing.js get 404. Dot
  // segments, plain or encoded, encoded slashes, bad or NUL escapes and backslashes also give 404,
  // even where the named file is packed.
  struct Case {
    const char *path;
    int status;
    const char *file;
    const char *mime;
  } cases[] = {
      {"/", 200, "index.html", "text/html; charset=utf-8"},
      {"/index.html", 200, "index.html", "text/html; charset=utf-8"},
      {"/assets/app.js", 200, "assets/app.js", "text/javascript; charset=utf-8"},
      {"/assets/app.css?v=3", 200, "assets/app.css", "text/css; charset=utf-8"},
      {"/icons/help.png#x", 200, "icons/help.png", "image/png"},
      {"/a%20b.txt", 200, "a b.txt", "text/plain; charset=utf-8"},
      {"//assets//app.js", 200, "assets/app.js", "text/javascript; charset=utf-8"},
      {"/deep/route", 200, "index.html", "text/html; charset=utf-8"},
      {"/settings?tab=1", 200, "index.html", "text/html; charset=utf-8"},
      {"/assets/missing.js", 404, "", ""},
      {"/missing.png", 404, "", ""},
      {"/assets/../index.html", 404, "", ""},
      {"/%2e%2e/etc/passwd", 404, "", ""},
      {"/assets%2f..%2f..%2fsecret", 404, "", ""},
      {"/bad%zz", 404, "", ""},
      {"/nul%00byte", 404, "", ""},
      {"/back\\slash", 404, "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    const auto a = shell::resolve_asset(c.path, has);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.file, c.file);
    EXPECT_EQ(a.mime, c.mime);
  }
  // Without any packed page even a route gets 404 rather than an empty reply.
  EXPECT_EQ(shell::resolve_asset("/deep", [](const std::string &) { return false; }).status, 404);
}

TEST(Assets, TypesByExtension) {
  // Extensions match in any letter case, a dot in a folder name is no extension, and a file
  // without one is application/octet-stream.
  struct Case {
    const char *file;
    const char *mime;
  } cases[] = {{"a.MJS", "text/javascript; charset=utf-8"}, {"f.woff2", "font/woff2"}, {"x.svg", "image/svg+xml"},
               {"m.wasm", "application/wasm"},              {"dir.v2/README", "application/octet-stream"},
               {"noext", "application/octet-stream"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(shell::mime_for(c.file), c.mime);
  }
}
