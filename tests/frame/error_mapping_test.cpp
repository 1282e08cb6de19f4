// The one wrapper every route runs through: each kind of domain error becomes one status and its
// text, refusals keep their own status, and a failure nobody answers for is the plain 500.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "server/frame/domain_error.h"
#include "server/frame/http.h"

namespace frame = ossel::frame;
using frame::fault_kind;

// Each row throws one kind of failure. Text reaches the client only for some kinds, while SYSTEM,
// MISSING, FOLDER, BAD_ARGUMENT and foreign exceptions all become a bare 500 with no detail.
TEST(ErrorMapping, EachThrownErrorBecomesOneReply) {
  struct Case {
    const char *name;
    // A std::function lets each row throw a different exception type from the same loop.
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
      {"bad path", [] { throw frame::domain_error(fault_kind::BAD_PATH, "path escapes the vault"); }, 400,
       R"({"detail":"path escapes the vault"})"},
      {"folder found by the guard", [] { throw frame::domain_error(fault_kind::IS_A_FOLDER, "'x.md' is a folder, not a note"); },
       400, R"({"detail":"'x.md' is a folder, not a note"})"},
      {"note that is not text", [] { throw frame::domain_error(fault_kind::NOT_TEXT, "'a.md' is not valid UTF-8"); }, 400,
       R"({"detail":"'a.md' is not valid UTF-8"})"},
      {"system failure", [] { throw frame::domain_error(fault_kind::SYSTEM, "Permission denied"); }, 500,
       "Internal Server Error"},
      {"file the system did not find", [] { throw frame::domain_error(fault_kind::MISSING, "No such file or directory"); },
       500, "Internal Server Error"},
      {"folder the system call met", [] { throw frame::domain_error(fault_kind::FOLDER, "Is a directory"); }, 500,
       "Internal Server Error"},
      {"tool argument", [] { throw frame::domain_error(fault_kind::BAD_ARGUMENT, "nothing to remember"); }, 500,
       "Internal Server Error"},
      {"prefixed keeps the kind", [] { throw frame::prefixed("bad path: ", frame::domain_error(fault_kind::BAD_PATH, "x")); },
       400, R"({"detail":"bad path: x"})"},
      {"any other exception", [] { throw std::runtime_error("boom"); }, 500, "Internal Server Error"},
      {"refusal with its own status", [] { throw frame::http_error(413, "too large: 9 bytes"); }, 413,
       R"({"detail":"too large: 9 bytes"})"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The route never reads the request; method and path are set only so it is a complete one.
    frame::request req;
    req.method = "GET";
    req.path = "/x";
    frame::response res;
    // wrap returns a handler that is called at once. The throw escapes the inner lambda, and the
    // wrapper must turn it into the status and body in res.
    frame::wrap([&](const frame::request &, frame::response &) { c.fail(); })(req, res);
    EXPECT_EQ(res.status, c.status);
    // The body is compared whole, so any change to the JSON shape fails the row. The prefixed row
    // expects the prefix in front of the original text, with BAD_PATH's 400.
    EXPECT_EQ(res.body, c.body);
  }
}
