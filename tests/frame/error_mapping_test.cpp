// The one wrapper every route runs through: each kind of domain error becomes one status and its
// text, refusals keep their own status, and a failure nobody answers for is the plain 500.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "server/frame/domain_error.h"
#include "server/frame/http.h"

namespace frame = ossel::frame;
using frame::fault_kind;

TEST(ErrorMapping, EachThrownErrorBecomesOneReply) {
  struct Case {
    const char *name;
    std::function<void()> fail;
    int status;
    const char *body;  // the exact reply body
  } cases[] = {
      {"bad input", [] { throw frame::domain_error(fault_kind::BAD_INPUT, "empty name"); }, 400,
       R"({"detail":"empty name"})"},
      {"not found", [] { throw frame::domain_error(fault_kind::NOT_FOUND, "note not found: a.md"); }, 404,
       R"({"detail":"note not found: a.md"})"},
      {"failed with its text", [] { throw frame::domain_error(fault_kind::FAILED, "save failed: disk full"); }, 500,
       R"({"detail":"save failed: disk full"})"},
      {"unhandled", [] { throw frame::domain_error(fault_kind::UNHANDLED, "path escapes the vault"); }, 500,
       "Internal Server Error"},
      {"any other exception", [] { throw std::runtime_error("boom"); }, 500, "Internal Server Error"},
      {"refusal with its own status", [] { throw frame::http_error(413, "too large: 9 bytes"); }, 413,
       R"({"detail":"too large: 9 bytes"})"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    frame::request req;
    req.method = "GET";
    req.path = "/x";
    frame::response res;
    frame::wrap([&](const frame::request &, frame::response &) { c.fail(); })(req, res);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.body, c.body);
  }
}
