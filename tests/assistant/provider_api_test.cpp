/*
 * Tests stream_chat_tools against a fake chat-completions service. Each test installs a handler on
 * the fixture's service that streams server-sent-event chunks, then calls the client with a
 * message list, the runner and sink of a chat_record, and a chat_options where needed. It then
 * checks the events delivered, the messages appended to the list and the requests the fake
 * recorded. SetUp saves settings that point the client at the fake with a known key, and reply
 * scripts one chunk list per round.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "server/assistant/providers/api_client.h"
#include "tests/assistant/provider_fixture.h"

using namespace ossel::assistant;
using namespace ossel::assistant::providers;
using namespace ossel::test;

namespace {

// Wraps one text fragment as an SSE data event in the choices[0].delta.content shape that the
// client reads as reply text.
std::string text_chunk(const std::string &t) { return sse_data({{"choices", {{{"delta", {{"content", t}}}}}}}); }
// Same envelope with delta.tool_calls, so a test can split a call's id, name and arguments across
// several events.
std::string tool_chunk(const json &fragments) {
  return sse_data({{"choices", {{{"delta", {{"tool_calls", fragments}}}}}}});
}

class ApiClient : public provider_test {
 protected:
  void SetUp() override {
    provider_test::SetUp();
    settings::save_args a;
    a.provider = "api";
    // The base URL ends in "//", yet the request is still found under "/chat/completions" in the
    // later assertions.
    a.api_base = service.base_url() + "//";
    a.api_key = "sk-test-123";
    settings::save(a);
  }
  void reply(std::vector<std::vector<std::string>> rounds) {
    // n is this route's request number. Clamping to the last round makes that round repeat: with a
    // single round, every request gets the same reply, which is what lets
    // ToolsInEveryReplyStopAfterMaxRounds run until its limit. rounds is captured by value so it
    // outlives reply().
    service.on("POST", "/chat/completions", [this, rounds](const httplib::Request &, httplib::Response &res, int n) {
      service.stream(res, "text/event-stream", rounds[std::min<std::size_t>(n, rounds.size() - 1)]);
    });
  }
  // As the expected body shows, the list starts with two messages, system "You are Ossel." and
  // user "hi". Each round appends to it in place.
  json messages = base_messages();
  chat_record rec;
};

TEST_F(ApiClient, TextFragmentsStreamAsEventsAndTheRequestIsExact) {
  // An SSE comment line and a bare newline come before any data, so neither may produce a
  // fragment.
  std::vector<std::string> chunks = {": OPENROUTER PROCESSING\n\n", "\n"};
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    // Odd i gives the two-byte "é" and even i gives "w0", "w2" and so on, for 40 pieces in all.
    // Keep-alive comments with CRLF endings go in at i = 0, 10, 20 and 30 and must add no
    // fragments, so exactly 40 are expected.
    const std::string piece = i % 2 ? "é" : "w" + std::to_string(i);
    chunks.push_back(text_chunk(piece));
    if (i % 10 == 0) chunks.push_back(": keep-alive\r\n\r\n");
    expected += piece;
  }
  chunks.push_back("data: [DONE]\n\n");
  reply({chunks});

  stream_chat_tools(messages, tools(), rec.runner(), rec.sink());

  EXPECT_EQ(rec.fragments().size(), 40u);
  EXPECT_EQ(rec.texts(), expected);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[2], json({{"role", "assistant"}, {"content", expected}}));
  EXPECT_EQ(messages[0]["content"], "You are Ossel.");  // the list itself keeps its plain text

  const auto sent = service.requests("/chat/completions");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer sk-test-123");
  EXPECT_EQ(sent[0].header("X-Title"), "OSSEL");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  // The model comes from the saved settings. The system message goes out as a text part with
  // ephemeral cache_control, while the stored list keeps plain text. The tools are passed
  // unchanged and stream is true.
  const json expected_body = {
      {"model", "anthropic/claude-sonnet-4.6"},
      {"messages", json::parse(R"([{"role":"system","content":[{"type":"text","text":"You are Ossel.",
                                   "cache_control":{"type":"ephemeral"}}]},{"role":"user","content":"hi"}])")},
      {"tools", tools()},
      {"stream", true}};
  EXPECT_EQ(sent[0].json(), expected_body);
}

TEST_F(ApiClient, ModelArgumentWinsOverTheSetting) {
  reply({{text_chunk("ok")}});
  chat_options o;
  o.model = "openai/gpt-test";
  stream_chat_tools(messages, tools(), rec.runner(), rec.sink(), o);
  EXPECT_EQ(service.requests("/chat/completions").at(0).json()["model"], "openai/gpt-test");
}

TEST_F(ApiClient, ToolCallsAcrossFragmentsAndIndicesThenAnswer) {
  // Index 1 opens before index 0, and the arguments are split mid-token ("{\"path\"" then
  // ":\"a.md\"}"). The client must join the arguments per index and run the calls in index order,
  // so read_note runs before search.
  reply({
      {tool_chunk(json::parse(R"([{"index":1,"id":"call_1","type":"function","function":{"name":"search","arguments":""}}])")),
       tool_chunk(json::parse(R"([{"index":0,"id":"call_0","type":"function","function":{"name":"read_note","arguments":""}}])")),
       tool_chunk(json::parse(R"([{"index":1,"function":{"arguments":"{\"q\":"}}])")),
       tool_chunk(json::parse(R"([{"index":0,"function":{"arguments":"{\"path\""}}])")),
       tool_chunk(json::parse(R"([{"index":0,"function":{"arguments":":\"a.md\"}"}}])")),
       tool_chunk(json::parse(R"([{"index":1,"function":{"arguments":"\"x\"}"}}])")),
       "data: [DONE]\n\n"},
      {text_chunk("Read "), text_chunk("it."), "data: [DONE]\n\n"},
  });

  stream_chat_tools(messages, tools(), rec.runner(), rec.sink());

  ASSERT_EQ(rec.tool_calls.size(), 2u);
  EXPECT_EQ(rec.tool_calls[0], std::make_pair(std::string("read_note"), json({{"path", "a.md"}})));
  EXPECT_EQ(rec.tool_calls[1], std::make_pair(std::string("search"), json({{"q", "x"}})));
  // Two tool events, one per call, followed by the two text fragments "Read " and "it.".
  ASSERT_EQ(rec.events.size(), 4u);
  EXPECT_EQ(rec.events[0].kind, event_kind::TOOL);
  EXPECT_EQ(rec.events[0].name, "read_note");
  EXPECT_EQ(rec.events[0].result, "read_note done");
  EXPECT_EQ(rec.events[1].name, "search");
  EXPECT_EQ(rec.texts(), "Read it.");

  // The assistant turn that carries the calls has empty content and each call's joined argument
  // string, and is followed by one tool message per call holding the runner's result.
  const json after_round_one = json::parse(R"([
    {"role":"assistant","content":"","tool_calls":[
      {"id":"call_0","type":"function","function":{"name":"read_note","arguments":"{\"path\":\"a.md\"}"}},
      {"id":"call_1","type":"function","function":{"name":"search","arguments":"{\"q\":\"x\"}"}}]},
    {"role":"tool","tool_call_id":"call_0","content":"read_note done"},
    {"role":"tool","tool_call_id":"call_1","content":"search done"}])");
  ASSERT_EQ(messages.size(), 6u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(messages[2 + i], after_round_one[i]);
  EXPECT_EQ(messages[5], json({{"role", "assistant"}, {"content", "Read it."}}));

  // The second request carries the extended list.
  const auto sent = service.requests("/chat/completions");
  ASSERT_EQ(sent.size(), 2u);
  const auto second = sent[1].json()["messages"];
  // 2 base messages plus the 3 from round one make 5. The final answer exists only in the local
  // list.
  ASSERT_EQ(second.size(), 5u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(second[2 + i], after_round_one[i]);
}

TEST_F(ApiClient, MissingIndexAndInvalidArguments) {
  reply({
      {tool_chunk(json::parse(R"([{"id":"c0","function":{"name":"read_note","arguments":"{"}}])")), "data: [DONE]\n\n"},
      {text_chunk("fine")},
  });
  stream_chat_tools(messages, tools(), rec.runner(), rec.sink());
  ASSERT_EQ(rec.tool_calls.size(), 1u);
  EXPECT_EQ(rec.tool_calls[0].second, json::object());
  EXPECT_EQ(rec.events[0].args, json::object());
  EXPECT_EQ(messages[2]["tool_calls"][0]["function"]["arguments"], "{");
}

TEST_F(ApiClient, DoneEndsTheReplyWhileTheConnectionStaysOpen) {
  service.on("POST", "/chat/completions", [this](const httplib::Request &, httplib::Response &res, int) {
    // [DONE] and a later fragment arrive in one chunk while the connection stays open. The client
    // must stop at [DONE], dropping "never" and not waiting for the socket to close.
    service.stream(res, "text/event-stream",
                   {text_chunk("one"), "data: [DONE]\n\n" + text_chunk("never")}, std::chrono::milliseconds(0),
                   /*hold_open=*/true);
  });
  stream_chat_tools(messages, tools(), rec.runner(), rec.sink());
  EXPECT_EQ(rec.fragments(), std::vector<std::string>{"one"});
  EXPECT_EQ(messages.back()["content"], "one");
}

TEST_F(ApiClient, ToolsInEveryReplyStopAfterMaxRounds) {
  // Every reply asks for a tool, so the loop can only end at max_rounds. The service is shared
  // across cases, so before subtracts the requests already recorded.
  reply({{tool_chunk(json::parse(R"([{"index":0,"id":"c","function":{"name":"read_note","arguments":"{}"}}])"))}});
  struct Case {
    const char *name;
    int max_rounds;
  } cases[] = {{"default five", 5}, {"two", 2}};
  int before = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    chat_record r;
    json m = base_messages();
    chat_options o;
    o.max_rounds = c.max_rounds;
    stream_chat_tools(m, tools(), r.runner(), r.sink(), o);
    const int sent = static_cast<int>(service.requests("/chat/completions").size());
    EXPECT_EQ(sent - before, c.max_rounds);
    before = sent;
    EXPECT_EQ(r.tool_names().size(), static_cast<std::size_t>(c.max_rounds));
    EXPECT_EQ(r.texts(), "");
    // Two messages per round; the last is the final tool result, never a closing answer.
    EXPECT_EQ(m.size(), 2u + 2u * c.max_rounds);
    EXPECT_EQ(m.back()["role"], "tool");
  }
}

TEST_F(ApiClient, NoKeyFailsBeforeAnyRequest) {
  settings::save_args a;
  // A key made only of spaces counts as missing. The error comes before any request and leaves the
  // message list at its two entries.
  a.api_key = "   ";
  settings::save(a);
  reply({{text_chunk("x")}});
  try {
    stream_chat_tools(messages, tools(), rec.runner(), rec.sink());
    FAIL() << "no error";
  } catch (const NeedsApiKey &e) {
    EXPECT_STREQ(e.what(),
                 "No API key set. Open the settings gear (\xe2\x9a\x99) and paste your OpenRouter key, or switch back to Local.");
  }
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(messages.size(), 2u);
}

TEST_F(ApiClient, FailureStatusesNameStatusAndReason) {
  struct Case {
    const char *name;
    int status;
    const char *text;
  } cases[] = {
      {"unauthorized", 401, "says: •••• is bad. Check the API key in Settings."},
      {"payment", 402, "says: •••• is bad"},
      {"server error", 500, "says: •••• is bad"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    service.on("POST", "/chat/completions", [&](const httplib::Request &, httplib::Response &res, int) {
      res.status = c.status;
      res.set_content(R"({"error":{"message":"sk-test-123 is bad"}})", "application/json");
    });
    json m = base_messages();
    try {
      stream_chat_tools(m, tools(), rec.runner(), rec.sink());
      ADD_FAILURE() << "no error";
    } catch (const http_status_error &e) {
      EXPECT_EQ(e.status, c.status);
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
    // A failed status appends nothing to the list.
    EXPECT_EQ(m.size(), 2u);
  }
}

TEST_F(ApiClient, UnreachableAndStalledServicesAreConnectionErrors) {
  settings::save_args a;
  // Nothing listens on closed_port, so the connect itself fails and is reported as
  // connection_error.
  a.api_base = "http://127.0.0.1:" + std::to_string(closed_port());
  settings::save(a);
  EXPECT_THROW(stream_chat_tools(messages, tools(), rec.runner(), rec.sink()), connection_error);

  a.api_base = service.base_url();
  settings::save(a);
  service.on("POST", "/chat/completions", [this](const httplib::Request &, httplib::Response &res, int) {
    // One fragment, then the connection is held open with no more data. The client must give up
    // with a message naming the 2 s wait.
    service.stream(res, "text/event-stream", {text_chunk("partial")}, std::chrono::milliseconds(0), true);
  });
  try {
    stream_chat_tools(messages, tools(), rec.runner(), rec.sink());
    FAIL() << "no error";
  } catch (const connection_error &e) {
    EXPECT_NE(std::string(e.what()).find("did not answer in 2 s"), std::string::npos) << e.what();
  }
  // What arrived before the stall was delivered.
  EXPECT_EQ(rec.fragments(), std::vector<std::string>{"partial"});
}

TEST_F(ApiClient, AbortFlagStopsAStalledStream) {
  // Long timeouts leave the abort flag as the only way out of the stall. The sink sets it on the
  // first event, and the client must notice it while blocked and throw chat_aborted.
  set_timeouts({std::chrono::seconds(60), std::chrono::seconds(60)});
  service.on("POST", "/chat/completions", [this](const httplib::Request &, httplib::Response &res, int) {
    service.stream(res, "text/event-stream", {text_chunk("a")}, std::chrono::milliseconds(0), true);
  });
  std::atomic<bool> abort{false};
  chat_options o;
  o.abort = &abort;
  auto sink = [&](const chat_event &) { abort = true; };  // the client leaves after the first line
  EXPECT_THROW(stream_chat_tools(messages, tools(), rec.runner(), sink, o), chat_aborted);
}

TEST_F(ApiClient, EachFragmentReachesTheCallerBeforeTheNextIsSent) {
  // The fake holds the second fragment until the first has been seen by the caller: a client that
  // collected the reply first would make the fake give up waiting.
  std::mutex mu;
  std::condition_variable cv;
  bool seen_first = false, second_waited_for_first = false;
  service.on("POST", "/chat/completions", [&](const httplib::Request &, httplib::Response &res, int) {
    // step lives in a shared_ptr because the content provider is called repeatedly for one
    // response. Step 0 sends "first", step 1 waits up to 10 s for the sink's signal before sending
    // "second" and [DONE], and step 2 ends the stream.
    auto step = std::make_shared<int>(0);
    res.set_chunked_content_provider("text/event-stream", [&, step](size_t, httplib::DataSink &sink) {
      if (*step == 0) {
        ++*step;
        const auto c = text_chunk("first");
        return sink.write(c.data(), c.size());
      }
      if (*step == 1) {
        ++*step;
        std::unique_lock<std::mutex> l(mu);
        second_waited_for_first = cv.wait_for(l, std::chrono::seconds(10), [&] { return seen_first; });
        const auto c = text_chunk("second") + "data: [DONE]\n\n";
        return sink.write(c.data(), c.size());
      }
      sink.done();
      return true;
    });
  });
  // Signalling under the mutex pairs with the wait in the provider. second_waited_for_first is
  // true only if "first" reached the sink before "second" was sent.
  auto sink = [&](const chat_event &e) {
    rec.events.push_back(e);
    std::lock_guard<std::mutex> l(mu);
    seen_first = true;
    cv.notify_all();
  };
  stream_chat_tools(messages, tools(), rec.runner(), sink);
  EXPECT_TRUE(second_waited_for_first);
  EXPECT_EQ(rec.texts(), "firstsecond");
}

}  // namespace
