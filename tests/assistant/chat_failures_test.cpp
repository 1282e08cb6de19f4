// The chat route when a reply does not end well: the client leaves while the model is silent, the
// model stays silent too long, the service refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tests/assistant/chat_support.h"

using namespace ossel::test;

namespace {

// The turns of the log that GET /chatlog returns when no date is given.
json chatlog(const sidecar &s) { return json_of(s.client().Get("/chatlog"))["turns"]; }

// Set when the server hangs up on the model.
struct closed_flag {
  std::mutex m;
  std::condition_variable cv;
  // closed is only read or written under m. set() releases the lock before notifying, and wait()'s
  // predicate still sees a set() that happened before it started waiting.
  bool closed = false;
  void set() {
    {
      std::lock_guard<std::mutex> g(m);
      closed = true;
    }
    cv.notify_all();
  }
  // Returns true once closed is set, or false if limit passes first. The predicate also guards
  // against spurious wakeups.
  bool wait(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, limit, [&] { return closed; });
  }
};

TEST(ChatStop, ClientLeavingWhileTheModelIsSilentStopsTheModelCallAndLogsWhatArrived) {
  fake_http model;
  sidecar s{api_options(model)};
  closed_flag model_closed;
  // One fragment, then only keep-alive comments (no text for the client) until the server hangs up.
  model.on("POST", "/chat/completions", [&](const httplib::Request &, httplib::Response &res, int) {
    // sent belongs to this one provider. Its first call writes the text fragment and every later
    // call writes a keep-alive comment.
    res.set_chunked_content_provider("text/event-stream", [&, sent = false](size_t, httplib::DataSink &sink) mutable {
      const std::string piece = sent ? std::string(": keep-alive\n\n") : text_chunk("first words");
      sent = true;
      // A failed write is how the fake model learns the server has hung up. It records that and
      // ends the stream; it also ends when the fake server is stopping.
      if (model.stopping() || !sink.write(piece.data(), piece.size())) {
        model_closed.set();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the model's pace, not a wait on the test
      return true;
    });
  });

  {
    // The client lives in its own scope, so its connection closes as soon as the first words have
    // arrived.
    httplib::Client cli = s.client();
    bool got_first = false;
    post_receiving(cli, "/chat", chat_body({user("talk")}).dump(), [&](const char *data, std::size_t n) {
      got_first = std::string(data, n).find("first words") != std::string::npos;
      return !got_first;  // hang up once the first words are in
    });
    ASSERT_TRUE(got_first);
  }
  // Without the client's leaving being noticed, the model would stream its keep-alives forever.
  ASSERT_TRUE(model_closed.wait(std::chrono::seconds(30))) << "the server kept reading from the model";
  // The log is written after the reply ends, so it is polled up to 100 times at 50 ms intervals,
  // about 5 s, until both turns appear.
  json turns;
  for (int i = 0; i < 100 && turns.size() < 2; ++i) {
    turns = chatlog(s);
    if (turns.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(turns.size(), 2u);
  // Only the text fragment reaches the log; keep-alive comments add nothing to the assistant turn.
  EXPECT_EQ(turns[1], json({{"role", "assistant"}, {"content", "first words"}}));
  // The server still answers after the abandoned call.
  EXPECT_EQ(s.client().Get("/health")->status, 200);
}

TEST(ChatStop, SilentModelEndsWithTheAnswerLimitInsteadOfAWait) {
  fake_http model;
  auto o = api_options(model);
  // A one-second answer limit, read from the environment when the sidecar starts.
  o.env["OSSEL_MODEL_ANSWER_LIMIT_S"] = "1";
  sidecar s{o};
  model.on("POST", "/chat/completions", [&](const httplib::Request &, httplib::Response &res, int) {
    // The fake sends one text chunk. The test expects no further text after it.
    model.stream(res, "text/event-stream", {text_chunk("thinking")}, std::chrono::milliseconds(0), true);
  });
  const auto lines = post_chat(s, chat_body({user("hello")}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["chunk"], "thinking");
  // The stream ends with an error line of kind timeout, and its message names the limit in
  // seconds.
  EXPECT_EQ(lines[1], json({{"type", "error"}, {"message", "The model did not answer in 1 s."}, {"kind", "timeout"}}));
}

TEST(ChatErrors, ErrorLinesCarryTheServiceTextAndAKindForTheNextStep) {
  fake_http ollama;
  ollama.on("POST", "/api/chat", [](const httplib::Request &, httplib::Response &res, int) {
    res.status = 404;
    // A 404 whose JSON error text should be carried into the error message.
    res.set_content(R"({"error":"model \"qwen2.5:7b\" not found, try pulling it first"})", "application/json");
  });
  // The local server's model list names only another model.
  ollama.on("GET", "/api/tags", [](const httplib::Request &, httplib::Response &res, int) {
    res.set_content(R"({"models":[{"name":"tiny:1b"}]})", "application/json");
  });
  struct Case {
    const char *name;
    std::string state;
    const char *kind;
    const char *contains;
  } cases[] = {
      {"hosted, not signed in", "{}", "needs_sign_in", "Not signed in"},
      {"local model missing", json{{"provider", "local"}, {"ollama_url", ollama.base_url()}}.dump(), "model_missing",
       "model \"qwen2.5:7b\" not found"},
      {"local server down",
       json{{"provider", "local"}, {"ollama_url", "http://127.0.0.1:" + std::to_string(closed_port())}}.dump(),
       "unreachable", "Nothing answered at http://127.0.0.1:"},
  };
  // Each case starts its own sidecar from a state string alone. The hosted case has no sign-in at
  // all.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    sidecar_options o;
    o.state_json = c.state;
    sidecar s{o};
    const auto lines = post_chat(s, chat_body({user("hello")}));
    // A refused call gives exactly one line, the error, with no text before it.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["type"], "error");
    EXPECT_EQ(lines[0]["kind"], c.kind);
    EXPECT_NE(lines[0]["message"].get<std::string>().find(c.contains), std::string::npos) << lines[0];
  }
}

}  // namespace
