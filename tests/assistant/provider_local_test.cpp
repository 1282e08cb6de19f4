/*
 * Drives the local model client against the scripted fake service, which answers /api/chat with
 * newline-delimited JSON. The reply helper maps the n-th request to a round of lines and repeats
 * the last round once the script runs out, so multi-round tool loops can be scripted. Each test
 * checks the events chat_record saw, the messages appended to the caller's list, and the request
 * bodies the fake service captured. Failures are checked by a text fragment, and by the caller's
 * list keeping its two starting messages.
 */
#include <gtest/gtest.h>

#include "server/assistant/providers/local_client.h"
#include "tests/assistant/provider_fixture.h"

using namespace ossel::assistant;
using namespace ossel::assistant::providers;
using namespace ossel::test;
namespace frame = ossel::frame;

namespace {

// One NDJSON record: compact JSON plus the newline the client splits on.
std::string line(const json &v) { return v.dump() + "\n"; }
std::string text_line(const std::string &t, bool done = false) {
  return line({{"model", "m"}, {"message", {{"role", "assistant"}, {"content", t}}}, {"done", done}});
}
// A tool-calling line has empty content and done false; the round only ends at a later done line.
std::string tools_line(const json &calls) {
  return line({{"message", {{"role", "assistant"}, {"content", ""}, {"tool_calls", calls}}}, {"done", false}});
}

class LocalClient : public provider_test {
 protected:
  void SetUp() override {
    provider_test::SetUp();
    frame::set_key("provider", "local");
    // The trailing slash checks that the address is normalised before /api/chat is appended.
    frame::set_key("ollama_url", service.base_url() + "/");
    frame::set_key("local_model", "llama-test");
  }
  void reply(std::vector<std::vector<std::string>> rounds) {
    // rounds is captured by value so the handler can outlive the argument. Requests past the last
    // round reuse it, e.g. with one round every request gets the same lines.
    service.on("POST", "/api/chat", [this, rounds](const httplib::Request &, httplib::Response &res, int n) {
      service.stream(res, "application/x-ndjson", rounds[std::min<std::size_t>(n, rounds.size() - 1)]);
    });
  }
  json messages = base_messages();
  chat_record rec;
};

TEST_F(LocalClient, TextThenDoneLineStopsReading) {
  // The last line carries text and done; what follows is never read (it would fail as JSON).
  reply({{text_line("Hel"), text_line("lo"), "\n", text_line("!", true), "not json\n"}});
  chat_options o;
  // The saved local_model wins over this option, as the request body's "llama-test" shows.
  o.model = "ignored";
  stream_chat_tools(messages, tools(), rec.runner(), rec.sink(), o);
  EXPECT_EQ(rec.fragments(), (std::vector<std::string>{"Hel", "lo", "!"}));
  EXPECT_EQ(messages.back(), json({{"role", "assistant"}, {"content", "Hello!"}}));

  const auto sent = service.requests("/api/chat");
  ASSERT_EQ(sent.size(), 1u);
  // No Authorization header goes to the local server.
  EXPECT_EQ(sent[0].header("Authorization"), "");
  EXPECT_EQ(sent[0].json(), json({{"model", "llama-test"}, {"messages", base_messages()}, {"tools", tools()}, {"stream", true}}));
}

// Arguments may arrive as an object, as a JSON string, as unparsable text, or not at all. The last
// two become an empty object, and an entry without "function" runs with an empty name.
TEST_F(LocalClient, ToolCallsInEveryArgumentFormThenAnswer) {
  const json calls = json::parse(R"([
    {"function":{"name":"read_note","arguments":{"path":"a.md"}}},
    {"function":{"name":"search","arguments":"{\"q\":\"x\"}"}},
    {"function":{"name":"search","arguments":"{"}},
    {"function":{"name":"list"}},
    {"id":"no function"}])");
  reply({{tools_line(calls), line({{"done", true}})}, {text_line("ok", true)}});

  stream_chat_tools(messages, tools(), rec.runner(), rec.sink());

  const std::vector<std::pair<std::string, json>> expected = {
      {"read_note", {{"path", "a.md"}}}, {"search", {{"q", "x"}}}, {"search", json::object()},
      {"list", json::object()},          {"", json::object()}};
  EXPECT_EQ(rec.tool_calls, expected);
  EXPECT_EQ(rec.tool_names(), (std::vector<std::string>{"read_note", "search", "search", "list", ""}));
  // Round one: the assistant message with the calls as received, then tool messages without ids.
  ASSERT_EQ(messages.size(), 2u + 1u + 5u + 1u);
  EXPECT_EQ(messages[2], json({{"role", "assistant"}, {"content", ""}, {"tool_calls", calls}}));
  EXPECT_EQ(messages[3], json({{"role", "tool"}, {"name", "read_note"}, {"content", "read_note done"}}));
  // The nameless call still gets a tool message; its content is the runner's empty name plus "
  // done".
  EXPECT_EQ(messages[7], json({{"role", "tool"}, {"name", ""}, {"content", " done"}}));
  EXPECT_EQ(messages[8], json({{"role", "assistant"}, {"content", "ok"}}));
  const auto sent = service.requests("/api/chat");
  ASSERT_EQ(sent.size(), 2u);
  // The second request carries all 8 messages that existed before the final answer.
  EXPECT_EQ(sent[1].json()["messages"].size(), 8u);
}

TEST_F(LocalClient, ImagesTravelAsBase64OnTheUserMessage) {
  // Data URLs lose their "data:...;base64," prefix and move to an images array, while the https
  // URL is dropped. The single text block becomes the plain content string.
  messages[1] = json::parse(R"({"role":"user","content":[
      {"type":"text","text":"what is this?"},
      {"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORw0KGgo="}},
      {"type":"image_url","image_url":{"url":"https://example.test/remote.png"}},
      {"type":"image_url","image_url":{"url":"data:image/jpeg;base64,/9j/4AAQ"}}]})");
  const json original = messages;
  reply({{text_line("a cat", true)}});
  stream_chat_tools(messages, tools(), rec.runner(), rec.sink());
  const auto sent = service.requests("/api/chat").at(0).json();
  EXPECT_EQ(sent["messages"][1], json({{"role", "user"},
                                       {"content", "what is this?"},
                                       {"images", {"iVBORw0KGgo=", "/9j/4AAQ"}}}));
  EXPECT_EQ(sent["messages"][0], original[0]);  // no cache marker for the local server
  // The conversion is applied to the body sent, not to the caller's list.
  EXPECT_EQ(messages[1], original[1]);          // the caller's list keeps its blocks
}

TEST_F(LocalClient, Failures) {
  struct Case {
    const char *name;
    std::function<void(httplib::Response &)> reply;
    std::string expected;  // error text fragment
  } cases[] = {
      {"bad line", [this](httplib::Response &res) { service.stream(res, "application/x-ndjson", {text_line("a"), "{oops\n"}); },
       "not JSON"},
      {"server error", [](httplib::Response &res) { res.status = 500; res.set_content("{\"error\":\"x\"}", "application/json"); },
       "The local model server says: x"},
      {"model missing", [](httplib::Response &res) { res.status = 404; res.set_content("{\"error\":\"model\"}", "application/json"); },
       "ollama pull"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    service.on("POST", "/api/chat", [&](const httplib::Request &, httplib::Response &res, int) { c.reply(res); });
    json m = base_messages();
    try {
      stream_chat_tools(m, tools(), rec.runner(), rec.sink());
      ADD_FAILURE() << "no error";
    } catch (const provider_error &e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
    // Nothing is appended to the list when the call fails.
    EXPECT_EQ(m.size(), 2u);
  }
  // The last case expects the connection_error type itself for an address nothing answers on.
  frame::set_key("ollama_url", "http://127.0.0.1:" + std::to_string(closed_port()));
  EXPECT_THROW(stream_chat_tools(messages, tools(), rec.runner(), rec.sink()), connection_error);
}

TEST_F(LocalClient, ToolsInEveryReplyStopAfterMaxRounds) {
  // Every round asks for a tool, so only max_rounds ends the loop. That gives 3 requests and 3
  // tool calls, and the list ends on a tool message with no final answer.
  reply({{tools_line(json::parse(R"([{"function":{"name":"list","arguments":{}}}])")), line({{"done", true}})}});
  chat_options o;
  o.max_rounds = 3;
  stream_chat_tools(messages, tools(), rec.runner(), rec.sink(), o);
  EXPECT_EQ(service.requests("/api/chat").size(), 3u);
  EXPECT_EQ(rec.tool_names().size(), 3u);
  EXPECT_EQ(messages.back()["role"], "tool");
}

TEST_F(LocalClient, ListsTheModelsTheServerOffers) {
  service.on("GET", "/api/tags", [](const httplib::Request &, httplib::Response &res, int) {
    // The entry without a name is skipped, and extra fields such as size are ignored.
    res.set_content(R"({"models":[{"name":"qwen2.5:7b","size":1},{"name":"llava:13b"},{"size":3}]})", "application/json");
  });
  EXPECT_EQ(list_local_models(), (std::vector<std::string>{"qwen2.5:7b", "llava:13b"}));
}

}  // namespace
