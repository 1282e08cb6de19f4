// The form of JSON replies: uncompressed, whatever the client offers to decode (compressing a large
// listing cost far more time than loopback ever saves), and JSON even for a route that does not exist.
#include <gtest/gtest.h>

#include "tests/support/sidecar.h"

using ossel::test::json_of;
using ossel::test::sidecar;
using ossel::test::write_file;

TEST(JsonReplies, LargeRepliesAreNotCompressed) {
  sidecar s;
  for (int i = 0; i < 600; ++i)
    write_file(s.vault() / "Big" / ("N" + std::to_string(i) + ".md"),
               "# N" + std::to_string(i) + "\nsome shared words #tag" + std::to_string(i % 7) + " [[N0]]\n");
  auto cli = s.client();
  cli.set_decompress(false);  // see the bytes as sent
  const httplib::Headers offer = {{"Accept-Encoding", "gzip, deflate, br"}};
  const struct {
    const char *target;
    int status;
  } cases[] = {
      {"/folder?path=Big&mtime=1&tags=1", 200},
      {"/notes", 200},
      {"/folders", 200},
      {"/search?q=shared", 200},
      {"/graph", 200},
      {"/note?path=Big/missing.md", 404},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.target);
    auto res = cli.Get(c.target, offer);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_FALSE(res->has_header("Content-Encoding")) << res->get_header_value("Content-Encoding");
    EXPECT_EQ(res->get_header_value("Content-Type").rfind("application/json", 0), 0u);
    EXPECT_TRUE(nlohmann::json::accept(res->body)) << res->body.substr(0, 200);
  }
}

TEST(JsonReplies, UnknownRouteIsJson404) {
  sidecar s;
  auto res = s.client().Get("/no/such/route");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(json_of(res)["detail"], "Not Found");
}
