// Failures of the model services reach the chat in plain words: the service's own explanation,
// the address tried, and the next step; never a bare status line or a transport message.
#include <functional>

#include "server/assistant/providers/service_errors.h"
#include "tests/assistant/provider_fixture.h"

namespace ossel::test {
namespace {

using namespace ossel::assistant::providers;
using ossel::assistant::settings::save_args;

// service_message takes a raw response body and returns only the human explanation. The cases show
// it reads a string "error", else "error.message", else a top-level "message" or "detail". It
// trims blanks, turns line breaks into spaces, and returns an empty string when the body is not a
// JSON object or holds no text.
TEST(ServiceMessage, ReadsTheExplanationOfEachServiceShape) {
  struct Case {
    const char *name;
    const char *body;
    const char *message;
  } cases[] = {
      {"ollama", R"({"error":"model \"qwen2.5:7b\" not found, try pulling it first"})",
       "model \"qwen2.5:7b\" not found, try pulling it first"},
      {"openai", R"({"error":{"message":"Invalid API key","type":"auth","code":401}})", "Invalid API key"},
      {"top-level message", R"({"message":" You have 0 credits. "})", "You have 0 credits."},
      {"detail", R"({"detail":"rate limited"})", "rate limited"},
      {"error object without message falls to message", R"({"error":{"code":5},"message":"busy"})", "busy"},
      {"line breaks become spaces", "{\"error\":\"line one\\nline two\"}", "line one line two"},
      {"not json", "<html>502 Bad Gateway</html>", ""},
      {"json without text", R"({"error":{"code":5}})", ""},
      {"array", R"(["error"])", ""},
      {"empty", "", ""},
  };
  for (const auto &c : cases) {
    // All cases share one EXPECT, so the trace labels any failure with the case name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(service_message(c.body), c.message);
  }
  // A page of text is cut to a readable length.
  const std::string long_text = "{\"error\":\"" + std::string(5000, 'x') + "\"}";
  // Only an upper bound is checked: 5000 x's must come back shorter than 500 characters, and the
  // exact cut is left free.
  EXPECT_LT(service_message(long_text).size(), 500u);
}

// Points the settings at the local provider on the fake service, with the model name that the
// scripted 404 bodies mention.
class LocalErrors : public provider_test {
 protected:
  void SetUp() override {
    provider_test::SetUp();
    frame::set_key("provider", "local");
    frame::set_key("ollama_url", service.base_url());
    frame::set_key("local_model", "qwen2.5:7b");
  }
  chat_record rec;
};

// The error a chat call ends with, with its kind; fails the test when the call succeeds.
std::pair<std::string, std::string> failure_of(const std::function<void()> &call) {
  try {
    call();
  } catch (const provider_error &e) {
    // what() is the sentence the chat shows, and error_kind gives the short tag the tests compare,
    // e.g. "model_missing".
    return {e.what(), error_kind(e)};
  }
  // Reached only when the call returned normally; the empty pair it returns also fails every later
  // check on text or kind.
  ADD_FAILURE() << "no error";
  return {};
}

// On a 404 for the configured model the client also asks GET /api/tags. The message can then list
// the installed models joined by ", " and give the pull command for the missing name.
TEST_F(LocalErrors, MissingModelNamesTheInstalledModelsAndThePullCommand) {
  service.on("POST", "/api/chat", [](const httplib::Request &, httplib::Response &res, int) {
    res.status = 404;
    res.set_content(R"({"error":"model \"qwen2.5:7b\" not found, try pulling it first"})", "application/json");
  });
  service.on("GET", "/api/tags", [](const httplib::Request &, httplib::Response &res, int) {
    res.set_content(R"({"models":[{"name":"llama3.2:1b"},{"name":"phi3:mini"}]})", "application/json");
  });
  json m = base_messages();
  const auto [text, kind] = failure_of([&] { stream_chat_tools(m, tools(), rec.runner(), rec.sink()); });
  EXPECT_EQ(kind, "model_missing");
  EXPECT_NE(text.find("model \"qwen2.5:7b\" not found, try pulling it first"), std::string::npos) << text;
  EXPECT_NE(text.find("llama3.2:1b, phi3:mini"), std::string::npos) << text;
  EXPECT_NE(text.find("ollama pull qwen2.5:7b"), std::string::npos) << text;
  // The raw HTTP status phrase must not leak into the sentence.
  EXPECT_EQ(text.find("HTTP error"), std::string::npos) << text;
}

// Without a readable explanation the sentence falls back to the status code and reason phrase;
// both cases end with kind "failed".
TEST_F(LocalErrors, OtherFailuresCarryTheServiceTextOrAPlainSentence) {
  struct Case {
    const char *name;
    int status;
    const char *body;
    const char *expected;
  } cases[] = {
      {"service text", 500, R"({"error":"out of memory loading model"})",
       "The local model server says: out of memory loading model"},
      {"no text", 500, "boom", "The local model server failed (HTTP 500 Internal Server Error)."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The handler is replaced on each pass and reads c by reference, and it is only called while
    // that pass's chat call runs.
    service.on("POST", "/api/chat", [&](const httplib::Request &, httplib::Response &res, int) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    json m = base_messages();
    const auto [text, kind] = failure_of([&] { stream_chat_tools(m, tools(), rec.runner(), rec.sink()); });
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(kind, "failed");
  }
}

TEST_F(LocalErrors, UnreachableServerNamesTheAddressTried) {
  // closed_port gives a port nothing listens on, so the connection is refused. The error must name
  // this exact URL rather than the transport error.
  const std::string url = "http://127.0.0.1:" + std::to_string(closed_port());
  frame::set_key("ollama_url", url);
  json m = base_messages();
  const auto [text, kind] = failure_of([&] { stream_chat_tools(m, tools(), rec.runner(), rec.sink()); });
  EXPECT_EQ(kind, "unreachable");
  EXPECT_EQ(text, "Nothing answered at " + url +
                      ". Start the local model server (Ollama), or choose another assistant in Settings.");
}

TEST_F(LocalErrors, SilentModelEndsWithTheAnswerLimit) {
  // The second limit, 1 s, is the one the message quotes, so it bounds the wait for the model's
  // answer.
  set_timeouts({std::chrono::seconds(5), std::chrono::seconds(1)});
  service.on("POST", "/api/chat", [this](const httplib::Request &, httplib::Response &res, int) {
    // The handler streams an empty list of lines, so the model never answers and the client gives
    // up at the answer limit.
    service.stream(res, "application/x-ndjson", {}, std::chrono::milliseconds(0), true);
  });
  json m = base_messages();
  const auto [text, kind] = failure_of([&] { stream_chat_tools(m, tools(), rec.runner(), rec.sink()); });
  EXPECT_EQ(text, "The model did not answer in 1 s.");
  EXPECT_EQ(kind, "timeout");
}

class ApiErrors : public provider_test {
 protected:
  // Saving through settings::save puts the key into the file secret store set up by provider_test.
  void SetUp() override {
    provider_test::SetUp();
    save_args a;
    a.provider = "api";
    a.api_base = service.base_url();
    a.api_key = "sk-test-secret-123";
    ossel::assistant::settings::save(a);
  }
  chat_record rec;
};

// Each message starts with "The service at <base url>" and carries the service's explanation or
// the HTTP status. It adds a next step, while 429 gets none and is kind "failed". Where the
// service echoes the key, the text shows "••••" instead.
TEST_F(ApiErrors, StatusesCarryTheServiceMessageAndTheNextStepWithoutTheKey) {
  struct Case {
    const char *name;
    int status;
    const char *body;
    const char *kind;
    std::vector<std::string> contains;
  } cases[] = {
      {"bad key", 401, R"({"error":{"message":"Invalid key sk-test-secret-123"}})", "bad_api_key",
       {"says: Invalid key ••••", "Check the API key in Settings."}},
      {"no message", 401, "", "bad_api_key", {"(HTTP 401 Unauthorized)", "Check the API key"}},
      {"unknown model", 404, R"({"error":{"message":"No such model: x/y"}})", "model_missing",
       {"No such model: x/y", "Check the model name"}},
      {"rate limit", 429, R"({"error":{"message":"Rate limit exceeded"}})", "failed", {"says: Rate limit exceeded"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    service.on("POST", "/chat/completions", [&](const httplib::Request &, httplib::Response &res, int) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    json m = base_messages();
    const auto [text, kind] = failure_of([&] { stream_chat_tools(m, tools(), rec.runner(), rec.sink()); });
    EXPECT_EQ(kind, c.kind);
    // rfind(prefix, 0) == 0 is a starts-with test, because it only tries position 0.
    EXPECT_EQ(text.rfind("The service at " + service.base_url(), 0), 0u) << text;
    for (const auto &part : c.contains) EXPECT_NE(text.find(part), std::string::npos) << text;
    // The key must be absent even when the service's own message repeated it.
    EXPECT_EQ(text.find("sk-test-secret-123"), std::string::npos) << text;
  }
}

TEST_F(ApiErrors, UnreachableServiceNamesTheAddressNotTheTransport) {
  const std::string url = "http://127.0.0.1:" + std::to_string(closed_port());
  // Only api_base is set; provider stays "api" from SetUp, because save leaves absent members
  // alone.
  save_args a;
  a.api_base = url;
  ossel::assistant::settings::save(a);
  json m = base_messages();
  const auto [text, kind] = failure_of([&] { stream_chat_tools(m, tools(), rec.runner(), rec.sink()); });
  EXPECT_EQ(kind, "unreachable");
  EXPECT_EQ(text, "Could not reach " + url + ". Check the address and your connection.");
}

}  // namespace
}  // namespace ossel::test
