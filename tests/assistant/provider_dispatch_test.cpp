/*
 * Checks that stream_chat_tools reads the "provider" key on each call to pick its backend. Three
 * fakes stand for the API service, a local server answering /api/chat with newline-delimited JSON,
 * and a hosted service on /v1/chat/completions. Each fake answers with its own text, so
 * rec.texts() shows which one served each call. The request counts at the end confirm the split.
 */
#include <gtest/gtest.h>

#include "tests/assistant/provider_fixture.h"

using namespace ossel::assistant;
using namespace ossel::assistant::providers;
using namespace ossel::test;
namespace frame = ossel::frame;

namespace {

// One fake per service; a provider switch between two calls must reach the other one.
TEST_F(provider_test, ProviderSwitchBetweenCallsChangesTheClient) {
  fake_http local, hosted;
  service.on("POST", "/chat/completions", [this](const httplib::Request &, httplib::Response &res, int) {
    service.stream(res, "text/event-stream", {sse_data({{"choices", {{{"delta", {{"content", "from api"}}}}}}})});
  });
  local.on("POST", "/api/chat", [&](const httplib::Request &, httplib::Response &res, int) {
    res.set_content(R"({"message":{"content":"from local"},"done":true})" "\n", "application/x-ndjson");
  });
  hosted.on("POST", "/v1/chat/completions", [&](const httplib::Request &, httplib::Response &res, int) {
    hosted.stream(res, "text/event-stream", {sse_data({{"choices", {{{"delta", {{"content", "from hosted"}}}}}}})});
  });
  settings::save_args a;
  a.api_base = service.base_url();
  a.api_key = "k";
  a.ollama_url = local.base_url();
  a.rivizoz_base = hosted.base_url();
  a.rivizoz_token = "t";
  settings::save(a);
  ::unsetenv("RIVIZOZ_BASE_OVERRIDE");

  struct Case {
    const char *provider;
    const char *text;
  } cases[] = {{"api", "from api"}, {"local", "from local"}, {"rivizoz", "from hosted"},
               {"something else", "from hosted"}, {"api", "from api"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.provider);
    frame::set_key("provider", c.provider);
    chat_record rec;
    json m = base_messages();
    stream_chat_tools(m, tools(), rec.runner(), rec.sink());
    EXPECT_EQ(rec.texts(), c.text);
  }
  EXPECT_EQ(service.requests().size(), 2u);
  EXPECT_EQ(local.requests().size(), 1u);
  EXPECT_EQ(hosted.requests().size(), 2u);
}

}  // namespace
