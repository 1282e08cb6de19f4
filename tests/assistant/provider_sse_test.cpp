/*
 * Unit tests for the pieces that turn a server-sent event stream of chat completions into text and
 * tool calls. line_splitter cuts arbitrary byte pieces into lines, and parse_sse_line classifies
 * one line. sse_parser combines the two and stops at [DONE], read_delta pulls text and tool
 * fragments out of one event object, and tool_call_accumulator merges those fragments by index
 * into finished calls. prepare_messages is checked for adding a cache marker to a leading system
 * text while leaving its input unchanged.
 */
#include <gtest/gtest.h>

#include "server/assistant/providers/chat_completions.h"
#include "server/assistant/providers/sse.h"

using namespace ossel::assistant::providers;
using json = nlohmann::ordered_json;

// A CR ending a piece may be the first half of a CRLF, so the splitter must wait for the next
// piece or finish before deciding. A CR followed by CRLF yields an empty line in between.
TEST(LineSplitter, AnyLineEndingWhateverThePieces) {
  struct Case {
    const char *name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
  } cases[] = {
      {"lf", {"a\nb\n"}, {"a", "b"}},
      {"crlf", {"a\r\nb\r\n"}, {"a", "b"}},
      {"cr", {"a\rb\r"}, {"a", "b"}},
      {"crlf split between pieces", {"a\r", "\nb\n"}, {"a", "b"}},
      {"line split between pieces", {"ab", "c", "d\n"}, {"abcd"}},
      {"cr then cr lf is two lines", {"a\r\r\nb\n"}, {"a", "", "b"}},
      {"blank lines kept", {"\n\na\n"}, {"", "", "a"}},
      {"last line without ending", {"a\nb"}, {"a", "b"}},
      {"multi-byte text across pieces", {"\xc3", "\xa9t\xc3\xa9\n"}, {"\xc3\xa9t\xc3\xa9"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    line_splitter s;
    std::vector<std::string> got;
    auto sink = [&](std::string_view l) {
      got.emplace_back(l);
      // Returning true asks for further lines.
      return true;
    };
    for (const auto &p : c.pieces) s.feed(p, sink);
    // finish flushes a last line that had no ending, e.g. "b" in "a\nb".
    s.finish(sink);
    EXPECT_EQ(got, c.lines);
  }
}

// Only "data:" lines and bare JSON give objects, with blanks trimmed around the payload. [DONE]
// counts only when it is the whole payload.
TEST(SseLine, KindsOfLine) {
  struct Case {
    const char *name;
    const char *line;
    sse_line kind;
    const char *value;  // expected JSON (compact) for OBJECT
  } cases[] = {
      {"empty", "", sse_line::SKIP, ""},
      {"comment", ": keep-alive", sse_line::SKIP, ""},
      {"data object", "data: {\"a\":1}", sse_line::OBJECT, "{\"a\":1}"},
      {"data without blank", "data:{\"a\":1}", sse_line::OBJECT, "{\"a\":1}"},
      {"blanks around payload", "data:   {\"a\":1}   ", sse_line::OBJECT, "{\"a\":1}"},
      {"done", "data: [DONE]", sse_line::DONE, ""},
      {"done with blanks", "data:[DONE]  ", sse_line::DONE, ""},
      {"bare json is still tried", "{\"b\":2}", sse_line::OBJECT, "{\"b\":2}"},
      {"invalid json", "data: {\"a\":", sse_line::SKIP, ""},
      {"event field", "event: message", sse_line::SKIP, ""},
      {"done inside text is not done", "data: [DONE] x", sse_line::SKIP, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    json v;
    EXPECT_EQ(parse_sse_line(c.line, v), c.kind);
    if (c.kind == sse_line::OBJECT) {
      EXPECT_EQ(v.dump(), c.value);
    }
  }
}

TEST(SseParser, StopsAtDoneAndIgnoresTheRest) {
  std::vector<json> got;
  sse_parser p([&](const json &v) { got.push_back(v); });
  // The third event is split mid-object across two feeds; feed returns true while more may come.
  EXPECT_TRUE(p.feed(": ping\r\n\r\ndata: {\"n\":1}\r\n\r\ndata: {\"n\""));
  // Once [DONE] is seen feed returns false and drops {"n":3}; later feeds stay false as well.
  EXPECT_FALSE(p.feed(":2}\n\ndata: [DONE]\n\ndata: {\"n\":3}\n\n"));
  EXPECT_FALSE(p.feed("data: {\"n\":4}\n"));
  p.finish();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1]["n"], 2);
  EXPECT_TRUE(p.done());
}

// Text comes from delta.content only when it is a string, and tool fragments from
// delta.tool_calls. Malformed or error objects give an empty delta instead of throwing.
TEST(ReadDelta, TextAndToolFragments) {
  struct Case {
    const char *name;
    const char *object;
    const char *text;
    std::size_t tool_fragments;
  } cases[] = {
      {"text", R"({"choices":[{"delta":{"content":"hi"}}]})", "hi", 0},
      {"no choices", R"({"id":"x"})", "", 0},
      {"empty choices", R"({"choices":[]})", "", 0},
      {"no delta", R"({"choices":[{"finish_reason":"stop"}]})", "", 0},
      {"error object ignored", R"({"error":{"message":"boom"}})", "", 0},
      {"tool calls", R"({"choices":[{"delta":{"tool_calls":[{"index":0},{"index":1}]}}]})", "", 2},
      {"content not a string", R"({"choices":[{"delta":{"content":null}}]})", "", 0},
      {"not an object", R"([1,2])", "", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = read_delta(json::parse(c.object));
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.tool_calls.size(), c.tool_fragments);
  }
}

// Fragments fill slots by index, and a missing index means slot 0. Later empty ids or names do not
// overwrite earlier ones, and argument pieces are appended in arrival order. Slot 1 thus gets
// "{\"x\":" + "2}", which parses to {"x":2}, and finalise emits slots in index order.
TEST(ToolCallAccumulator, SlotsByIndexThenFinalisedInOrder) {
  tool_call_accumulator acc;
  for (const char *f : {
           R"({"index":1,"id":"call_b","function":{"name":"beta","arguments":""}})",
           R"({"index":0,"id":"call_a","function":{"name":"alpha","arguments":"{\"p"}})",
           R"({"index":1,"function":{"arguments":"{\"x\":"}})",
           R"({"function":{"arguments":"ath\":\"a.md\"}"}})",  // no index: slot 0
           R"({"index":1,"id":"","function":{"name":"","arguments":"2}"}})",
           R"({"index":2,"id":"call_c","function":{"name":"gamma","arguments":"{"}})",
       })
    acc.add(json::parse(f));
  std::vector<parsed_call> calls;
  const auto list = acc.finalise(calls);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].id, "call_a");
  EXPECT_EQ(calls[0].args, json({{"path", "a.md"}}));
  EXPECT_EQ(calls[1].name, "beta");
  EXPECT_EQ(calls[1].args, json({{"x", 2}}));
  // Unparsable arguments give an empty object for running the tool, while the list echoed back
  // keeps the raw text.
  EXPECT_EQ(calls[2].args, json::object());  // "{" is not JSON
  EXPECT_EQ(list[2]["function"]["arguments"], "{");
  EXPECT_EQ(list[0], json::parse(R"({"id":"call_a","type":"function",
                                   "function":{"name":"alpha","arguments":"{\"path\":\"a.md\"}"}})"));
}

// Only a first message with role system and string content becomes a text block with
// cache_control. Every case also checks that the input is left unchanged.
TEST(PrepareMessages, CacheMarkerOnlyOnALeadingSystemText) {
  const json marked = json::parse(R"([{"role":"system","content":[{"type":"text","text":"S",
                                     "cache_control":{"type":"ephemeral"}}]},{"role":"user","content":"u"}])");
  struct Case {
    const char *name;
    const char *in;
    const char *out;  // nullptr: sent unchanged
  } cases[] = {
      {"system first", R"([{"role":"system","content":"S"},{"role":"user","content":"u"}])", nullptr},
      {"empty list", "[]", "[]"},
      {"user first", R"([{"role":"user","content":"S"}])", R"([{"role":"user","content":"S"}])"},
      {"system with blocks",
       R"([{"role":"system","content":[{"type":"text","text":"S"}]}])",
       R"([{"role":"system","content":[{"type":"text","text":"S"}]}])"},
      {"second system untouched",
       R"([{"role":"user","content":"u"},{"role":"system","content":"S"}])",
       R"([{"role":"user","content":"u"},{"role":"system","content":"S"}])"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const json in = json::parse(c.in);
    const json before = in;
    EXPECT_EQ(prepare_messages(in), c.out ? json::parse(c.out) : marked);
    EXPECT_EQ(in, before);
  }
}
