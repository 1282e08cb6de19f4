// The chat route when a reply does not end well: the client leaves while the model is silent, the
// model stays silent too long, the service refuses; and the built-in commands that need no model.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "tests/assistant/chat_support.h"
#include "tests/day/day_support.h"

using namespace ossel::test;

namespace {

// Fetches GET /chatlog on a fresh client from the sidecar and keeps only its "turns" array, so
// each poll below sees the log as it stands at that moment.
json chatlog(const sidecar &s) { return json_of(s.client().Get("/chatlog"))["turns"]; }

// Reads the file in binary mode so line feeds come back exactly as written, which the find()
// checks on note contents depend on.
std::string read_file(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Set when the server hangs up on the model.
struct closed_flag {
  std::mutex m;
  std::condition_variable cv;
  bool closed = false;
  // The flag is written under the lock before anyone is woken, so a waiter that rechecks the
  // predicate cannot miss it. notify_all runs after the lock is released, so woken waiters do not
  // block straight away on the mutex.
  void set() {
    {
      std::lock_guard<std::mutex> g(m);
      closed = true;
    }
    cv.notify_all();
  }
  // wait_for with a predicate covers both a set() that came before the wait and spurious wakeups.
  // It returns false only when the limit ran out with the flag still clear.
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
    // The mutable `sent` belongs to this one stream: the first call writes the text fragment and
    // every later call writes a keep-alive comment. The provider returns false, which ends the
    // stream, once fake_http is stopping or a write fails, and a failed write is how the server's
    // hang-up shows here. It marks model_closed on the way out.
    res.set_chunked_content_provider("text/event-stream", [&, sent = false](size_t, httplib::DataSink &sink) mutable {
      const std::string piece = sent ? std::string(": keep-alive\n\n") : text_chunk("first words");
      sent = true;
      if (model.stopping() || !sink.write(piece.data(), piece.size())) {
        model_closed.set();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the model's pace, not a wait on the test
      return true;
    });
  });

  {
    // The client is scoped to this block, so its connection is gone before the test starts waiting
    // on the model side.
    httplib::Client cli = s.client();
    bool got_first = false;
    // Returning false from the receiver aborts the request, so the client leaves right after the
    // piece that carries the first words.
    post_receiving(cli, "/chat", chat_body({user("talk")}).dump(), [&](const char *data, std::size_t n) {
      got_first = std::string(data, n).find("first words") != std::string::npos;
      return !got_first;  // hang up once the first words are in
    });
    ASSERT_TRUE(got_first);
  }
  // Without the client's leaving being noticed, the model would stream its keep-alives forever.
  ASSERT_TRUE(model_closed.wait(std::chrono::seconds(30))) << "the server kept reading from the model";
  // The assistant turn may be logged after the hang-up is noticed, so the log is polled up to 100
  // times, 50 ms apart (about 5 s), until both the user and assistant turns are there.
  json turns;
  for (int i = 0; i < 100 && turns.size() < 2; ++i) {
    turns = chatlog(s);
    if (turns.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(turns.size(), 2u);
  // Only the text that actually arrived is logged; the keep-alive comments add nothing to the
  // turn.
  EXPECT_EQ(turns[1], json({{"role", "assistant"}, {"content", "first words"}}));
  // The server still answers normal requests after an abandoned stream.
  EXPECT_EQ(s.client().Get("/health")->status, 200);
}

TEST(ChatStop, SilentModelEndsWithTheAnswerLimitInsteadOfAWait) {
  fake_http model;
  auto o = api_options(model);
  o.env["OSSEL_MODEL_ANSWER_LIMIT_S"] = "1";
  sidecar s{o};
  model.on("POST", "/chat/completions", [&](const httplib::Request &, httplib::Response &res, int) {
    // The model sends one "thinking" chunk and then nothing that ends the reply, so only the
    // one-second answer limit set in the environment can close it.
    model.stream(res, "text/event-stream", {text_chunk("thinking")}, std::chrono::milliseconds(0), true);
  });
  const auto lines = post_chat(s, chat_body({user("hello")}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["chunk"], "thinking");
  // The message names the configured limit in seconds (1 here), and kind "timeout" marks it apart
  // from refusals.
  EXPECT_EQ(lines[1], json({{"type", "error"}, {"message", "The model did not answer in 1 s."}, {"kind", "timeout"}}));
}

TEST(ChatErrors, ErrorLinesCarryTheServiceTextAndAKindForTheNextStep) {
  fake_http ollama;
  // The chat call gets a 404 with the service's own error text, while the model list names a
  // different model. This combination must yield kind model_missing with that text passed through.
  ollama.on("POST", "/api/chat", [](const httplib::Request &, httplib::Response &res, int) {
    res.status = 404;
    res.set_content(R"({"error":"model \"qwen2.5:7b\" not found, try pulling it first"})", "application/json");
  });
  ollama.on("GET", "/api/tags", [](const httplib::Request &, httplib::Response &res, int) {
    res.set_content(R"({"models":[{"name":"tiny:1b"}]})", "application/json");
  });
  // Each case holds the saved state to start the server with, the expected error kind, and a piece
  // of text the message must contain.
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
  // Each case gets its own sidecar, so the provider chosen in one case cannot leak into the next.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    sidecar_options o;
    o.state_json = c.state;
    sidecar s{o};
    const auto lines = post_chat(s, chat_body({user("hello")}));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["type"], "error");
    EXPECT_EQ(lines[0]["kind"], c.kind);
    // The whole line is streamed on failure, so a wrong message shows in the test output.
    EXPECT_NE(lines[0]["message"].get<std::string>().find(c.contains), std::string::npos) << lines[0];
  }
}

// The built-in slash commands /task, /save, /remember and /wrong must act with no model request;
// only /new reaches the model.
TEST(ChatBuiltins, TaskSaveRememberAndWrongActWithoutAModel) {
  fake_http model;
  script(model, {{text_chunk("model answer"), DONE}});
  // A morning clock, so "at 11:59pm" is always still ahead.
  temp_dir clock_dir;
  // The options and fake_clock share one clock file, so the time set here is the time the server
  // reads.
  auto o = faked_options(clock_dir.path() / "clock");
  fake_clock clock(clock_dir.path() / "clock");
  clock.set("2026-05-24T09:00:00");
  // A reachable scripted model is configured on purpose, so the empty request list checked after
  // the built-ins proves they did not use it.
  o.state_json = api_options(model).state_json;
  sidecar s{o};

  auto one = [&](const std::string &text) { return post_chat(s, chat_body({user(text)})); };
  auto lines = one("/task buy milk");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0]["name"], "append_to_note");
  // The daily's path is taken from the tool line rather than built by the test, because it depends
  // on the faked clock.
  const std::string daily = lines[0]["args"]["path"];
  EXPECT_NE(read_file(s.vault() / daily).find("- [ ] buy milk\n"), std::string::npos);

  // A time in the text turns /task into a reminder instead of a checklist line in the daily.
  lines = one("/task call the bank at 11:59pm");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0]["name"], "set_reminder") << lines[0];

  lines = one("/save Projects/Plan keep it small");
  // /save answers with its tool line and a text line; the ".md" extension is added to the path
  // given.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["args"]["path"], "Projects/Plan.md");
  EXPECT_NE(read_file(s.vault() / "Projects/Plan.md").find("keep it small"), std::string::npos);

  // Both /remember and /wrong write into dudozez.md in the vault.
  one("/remember answers in one sentence");
  one("/wrong used a table");
  const std::string memory = read_file(s.vault() / "dudozez.md");
  EXPECT_NE(memory.find("answers in one sentence"), std::string::npos) << memory;
  EXPECT_NE(memory.find("used a table"), std::string::npos) << memory;

  // /save with a path but no text does not save; its second line is the usage text.
  lines = one("/save only-a-path");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["chunk"], "usage: `/save <path> <text>`");

  EXPECT_TRUE(model.requests("/chat/completions").empty());

  // /new asks the model to write the command.
  lines = one("/new a standup checklist");
  // The request count goes from zero to exactly one, so /new made a single model call.
  ASSERT_EQ(model.requests("/chat/completions").size(), 1u);
  const auto sent = model.requests("/chat/completions")[0].json()["messages"];
  const std::string last = sent.back()["content"];
  EXPECT_NE(last.find("write_command"), std::string::npos) << last;
  EXPECT_NE(last.find("a standup checklist"), std::string::npos) << last;
}

}  // namespace
