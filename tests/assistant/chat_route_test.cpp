// POST /chat and GET /chatlog against the real server and a scripted model.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/assistant/chat_support.h"

using namespace ossel::test;

namespace {

// Today's date in local time as YYYY-MM-DD, used to ask /chatlog for today's log by date.
// localtime_r is the POSIX call.
std::string today_iso() {
  const auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// The turns of today's log, from GET /chatlog with no date.
json chatlog(const sidecar &s) { return json_of(s.client().Get("/chatlog"))["turns"]; }

// Each test gets a new fake model and a sidecar pointed at it through api_options.
class ChatRoute : public ::testing::Test {
 protected:
  fake_http model;
  sidecar s{api_options(model)};
};

TEST_F(ChatRoute, ModelSeesBothPrefixesThenTheConversationAndTextStreamsAndIsLogged) {
  write_file(s.vault() / "Projects" / "a.md", "x");
  write_file(s.vault() / "dudozez.md", "# Memory\n\n## Learned\n- Daily notes go in Dailies/\n");
  // One reply streamed in three pieces, then the end marker.
  script(model, {{text_chunk("Hel"), text_chunk("lo "), text_chunk("there"), DONE}});

  // The conversation has three messages, but only its last user message is logged as the user
  // turn.
  const auto lines = post_chat(s, chat_body({user("hi"), {{"role", "assistant"}, {"content", "yo"}}, user("how?")}));
  // Each streamed piece becomes one text line.
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(lines[i]["type"], "text");
  EXPECT_EQ(lines[0]["chunk"], "Hel");

  const auto sent = model.requests("/chat/completions");
  ASSERT_EQ(sent.size(), 1u);
  const auto msgs = sent[0].json()["messages"];
  // Five messages: the fixed prefix, the per-request prefix, then the three conversation messages.
  ASSERT_EQ(msgs.size(), 5u);
  EXPECT_EQ(msgs[0]["role"], "system");
  const std::string fixed = msgs[0]["content"][0]["text"];  // sent with the cache marker
  // The fixed prefix starts with the system prompt and holds the memory note verbatim ahead of the
  // folder list.
  EXPECT_EQ(fixed.rfind("You are OSSEL, a quiet agent in the user's taskbar that\nhelps them take notes.", 0), 0u);
  EXPECT_NE(fixed.find("\n\nPERSISTENT INSTRUCTIONS (from the user's dudozez.md memory \u2014 always follow these):\n"
                       "# Memory\n\n## Learned\n- Daily notes go in Dailies/\n\nNotes folders"),
            std::string::npos);
  EXPECT_NE(fixed.find("create the path accordingly):\n- Projects"), std::string::npos);
  // The per-request prefix is sent as a plain string, starting with the date line and naming the
  // configured model and the fake model's address.
  const std::string dynamic = msgs[1]["content"];
  EXPECT_EQ(dynamic.rfind("Current date/time: ", 0), 0u);
  EXPECT_NE(dynamic.find("- Current model: test/model-1 (via OpenRouter at " + model.base_url() + ")."),
            std::string::npos);
  EXPECT_NE(dynamic.find("IMPORTANT \u2014 TOOL CALL DISCIPLINE"), std::string::npos);
  EXPECT_NE(dynamic.find("  (no scheduled reminders or open tasks for today)"), std::string::npos);
  EXPECT_EQ(msgs[2], user("hi"));
  EXPECT_EQ(msgs[4], user("how?"));
  // The request offers 19 tool definitions; adding or removing one changes this count.
  EXPECT_EQ(sent[0].json()["tools"].size(), 19u);

  // The log holds the last user message and the pieces joined into one reply. Asking for today's
  // date explicitly returns the same turns.
  const auto turns = chatlog(s);
  ASSERT_EQ(turns.size(), 2u);
  EXPECT_EQ(turns[0], json({{"role", "user"}, {"content", "how?"}}));
  EXPECT_EQ(turns[1], json({{"role", "assistant"}, {"content", "Hello there"}}));
  EXPECT_EQ(json_of(s.client().Get(("/chatlog?date=" + today_iso()).c_str()))["turns"], turns);
}

TEST_F(ChatRoute, ToolResultIsCutTo800OnTheStreamButWholeForTheModel) {
  std::string body;
  for (int i = 0; i < 1000; ++i) body += i % 2 ? "é" : "a";  // 1000 code points, 1500 bytes
  write_file(s.vault() / "Long.md", body);
  // Two rounds: the first calls read_note, and the second answers with text after seeing the
  // tool's result.
  script(model, {{tool_call_chunk("c1", "read_note", {{"path", "Long.md"}}), DONE}, {text_chunk("ok"), DONE}});

  const auto lines = post_chat(s, chat_body({user("read it")}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["type"], "tool");
  EXPECT_EQ(lines[0]["name"], "read_note");
  // The tool line carries the tool name and its arguments as the model sent them.
  EXPECT_EQ(lines[0]["args"], json({{"path", "Long.md"}}));
  const std::string shown = lines[0]["result"];
  EXPECT_EQ(shown, body.substr(0, 1200));  // 800 code points = 400 "a" + 400 "é"
  // The model's second request ends with the tool message, which holds the whole 1500-byte note.
  const auto second = model.requests("/chat/completions").at(1).json()["messages"];
  EXPECT_EQ(second.back()["role"], "tool");
  EXPECT_EQ(second.back()["content"], body);
  EXPECT_EQ(lines[1], json({{"type", "text"}, {"chunk", "ok"}}));
}

TEST_F(ChatRoute, ImageOnlyMessageSendsImageBlocksAndLogsNoUserTurn) {
  script(model, {{text_chunk("nice cat"), DONE}});
  // The image-only user message comes last, after an assistant message that also carries an image.
  json msg{{"role", "user"}, {"content", ""}, {"images", {"data:image/png;base64,AAAA", "data:image/png;base64,BBBB"}}};
  json old{{"role", "assistant"}, {"content", "earlier"}, {"images", {"data:image/png;base64,CCCC"}}};
  post_chat(s, chat_body({old, msg}));
  const auto msgs = model.requests("/chat/completions").at(0).json()["messages"];
  // Images on an assistant message are not passed on; it is sent with its text only.
  EXPECT_EQ(msgs[2], json({{"role", "assistant"}, {"content", "earlier"}}));
  // Empty text gives image blocks only, one per data URL, in order.
  EXPECT_EQ(msgs[3]["content"],
            json::array({{{"type", "image_url"}, {"image_url", {{"url", "data:image/png;base64,AAAA"}}}},
                         {{"type", "image_url"}, {"image_url", {{"url", "data:image/png;base64,BBBB"}}}}}));
  // No user turn is logged for a message with no text, only the assistant's reply.
  const auto turns = chatlog(s);
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0]["role"], "assistant");
}

// Provider set to api with no key. The stream is a single error line of kind needs_api_key, and
// the user's message is still logged.
TEST(ChatRouteNoKey, NeedsApiKeyGivesExactlyOneErrorLineAndTheUserTurnIsLogged) {
  sidecar_options o;
  o.state_json = R"({"provider": "api"})";
  sidecar s(o);
  const auto lines = post_chat(s, chat_body({user("hello?")}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], json({{"type", "error"},
                            {"message", "No API key set. Open the settings gear (\u2699) and paste your OpenRouter key, "
                                        "or switch back to Local."},
                            {"kind", "needs_api_key"}}));
  const auto turns = json_of(s.client().Get("/chatlog"))["turns"];
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0], json({{"role", "user"}, {"content", "hello?"}}));
}

// The script has six rounds, each with text and a create_folder call, so the model would go on
// calling tools.
TEST_F(ChatRoute, ModelCallingToolsInEveryRoundStopsAfterFive) {
  std::vector<std::vector<std::string>> rounds;
  for (int i = 0; i < 6; ++i)
    rounds.push_back({text_chunk("r" + std::to_string(i) + " "),
                      tool_call_chunk("c" + std::to_string(i), "create_folder", {{"path", "F" + std::to_string(i)}}),
                      DONE});
  script(model, rounds);
  const auto lines = post_chat(s, chat_body({user("make folders")}));
  // Only five model requests are made. The sixth round is never asked for, so F5 is never created.
  EXPECT_EQ(model.requests("/chat/completions").size(), 5u);
  int tools = 0;
  for (const auto &l : lines) tools += l["type"] == "tool";
  EXPECT_EQ(tools, 5);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(std::filesystem::is_directory(s.vault() / ("F" + std::to_string(i))));
  EXPECT_FALSE(std::filesystem::exists(s.vault() / "F5"));
  // The logged reply joins the five rounds' text, without the trailing space of the last piece.
  EXPECT_EQ(chatlog(s).back()["content"], "r0 r1 r2 r3 r4");
}

TEST_F(ChatRoute, ClientLeavingHalfwayStillLogsThePartialReply) {
  std::vector<std::string> chunks;
  // 400 chunks of 2000 bytes at 5 ms apart stream for about two seconds, long after the client has
  // left.
  for (int i = 0; i < 400; ++i) chunks.push_back(text_chunk(std::string(2000, 'x')));
  chunks.insert(chunks.begin(), text_chunk("first words "));
  model.on("POST", "/chat/completions", [this, chunks](const httplib::Request &, httplib::Response &res, int) {
    model.stream(res, "text/event-stream", chunks, std::chrono::milliseconds(5), true);
  });

  // Set from inside the receive callback.
  std::atomic<bool> got_first{false};
  {
    httplib::Client cli = s.client();
    post_receiving(cli, "/chat", chat_body({user("talk")}).dump(), [&](const char *, std::size_t) {
      got_first = true;
      return false;  // hang up after the first piece
    });
    EXPECT_TRUE(got_first);
  }
  // The server notices at its next write and logs what it had said.
  json turns;
  // Polls for up to about 10 s, at 100 ms intervals, until the user turn and the partial reply are
  // both logged.
  for (int i = 0; i < 100; ++i) {
    turns = chatlog(s);
    if (turns.size() == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(turns.size(), 2u);
  const std::string said = turns[1]["content"];
  EXPECT_EQ(said.rfind("first words", 0), 0u);
  // Less than the full 800,000 bytes was logged, so streaming stopped when the client left rather
  // than at the end.
  EXPECT_LT(said.size(), 400u * 2000u);
  EXPECT_EQ(s.client().Get("/health")->status, 200);
}

TEST_F(ChatRoute, SlashCommandIsExpandedForTheModelAndAnUnknownOneReachesItUnchanged) {
  // A command file in the data folder. {{args}} is replaced with the text after the command name.
  write_file(s.data_dir() / "commands" / "research.md",
             "---\nname: research\ndescription: topic note\n---\nResearch {{args}} in depth.\n");
  script(model, {{text_chunk("ok"), DONE}});
  post_chat(s, chat_body({user("/research octopus minds")}));
  post_chat(s, chat_body({user("/nosuch thing")}));
  const auto sent = model.requests("/chat/completions");
  ASSERT_EQ(sent.size(), 2u);
  // The model receives the expanded text as the user message.
  EXPECT_EQ(sent[0].json()["messages"].back(), user("Research octopus minds in depth.\n"));
  // A command with no file reaches the model exactly as typed.
  EXPECT_EQ(sent[1].json()["messages"].back(), user("/nosuch thing"));
  // The log keeps what the user typed.
  EXPECT_EQ(chatlog(s)[0]["content"], "/research octopus minds");
}

TEST_F(ChatRoute, ToolFailureTheToolCannotAnswerEndsWithOneErrorLine) {
  // move_note without its dst argument fails in a way the tool cannot report as a result.
  script(model, {{text_chunk("moving "), tool_call_chunk("c1", "move_note", {{"src", "a.md"}}), DONE}});
  const auto lines = post_chat(s, chat_body({user("move it")}));
  // The text before the call is streamed, then a single error line that mentions dst.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["type"], "text");
  EXPECT_EQ(lines[1]["type"], "error");
  EXPECT_NE(lines[1]["message"].get<std::string>().find("dst"), std::string::npos);
  // The log keeps the text said before the failure, with the trailing space trimmed.
  EXPECT_EQ(chatlog(s).back()["content"], "moving");
}

// Each malformed body is refused with 422 before anything runs: no model request is made and no
// turn is logged.
TEST_F(ChatRoute, BadBodiesAreRefusedWith422) {
  struct Case {
    const char *name;
    const char *body;
  } cases[] = {
      {"no messages", R"({})"},
      {"messages not a list", R"({"messages": "hi"})"},
      {"message without role", R"({"messages": [{"content": "x"}]})"},
      {"message without content", R"({"messages": [{"role": "user"}]})"},
      {"content not text", R"({"messages": [{"role": "user", "content": 5}]})"},
      {"images not a list", R"({"messages": [{"role": "user", "content": "x", "images": "a"}]})"},
      {"not JSON", "{"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto res = s.client().Post("/chat", c.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 422);
  }
  EXPECT_TRUE(model.requests().empty());
  EXPECT_TRUE(chatlog(s).empty());
}

TEST_F(ChatRoute, ChatlogRefusesDatesLeavingTheVaultAndIsEmptyForDaysWithoutLog) {
  // An encoded ../ date is refused with 400.
  auto res = s.client().Get("/chatlog?date=..%2F..%2F..%2Fetc%2Fpasswd");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  // A valid date with no log gives an empty turns array rather than an error.
  EXPECT_EQ(json_of(s.client().Get("/chatlog?date=1999-01-01"))["turns"], json::array());
}

TEST_F(ChatRoute, ConversationWithoutUserMessageCallsTheModelAndLogsNoUserTurn) {
  script(model, {{text_chunk("hello"), DONE}});
  // With no user message the model is still called. Only the assistant's reply is logged.
  const auto lines = post_chat(s, chat_body(json::array({{{"role", "assistant"}, {"content", "hi"}}})));
  ASSERT_EQ(lines.size(), 1u);
  const auto turns = chatlog(s);
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0]["role"], "assistant");
}

}  // namespace
