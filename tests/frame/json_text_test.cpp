// Request text read in linear time and reply strings written without building JSON values: both
// must give exactly what the JSON library gives.
#include "server/frame/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace frame = ossel::frame;
using frame::ordered_json;

TEST(ParseLinear, GivesWhatTheLibraryParserGives) {
  std::string many = "{";
  for (int i = 0; i < 40; ++i) many += (i ? "," : "") + std::string("\"k") + std::to_string(39 - i) + "\":" + std::to_string(i);
  many += ",\"k7\":\"again\",\"k39\":[1,{\"k\":2,\"k\":3}]}";
  const char *cases[] = {
      R"({"path": "a.md", "content": "x\ny\u00e9\ud83d\ude00", "base": null})",
      R"({"b": 1, "a": 2, "c": {"z": [1, 2.5, -3, 18446744073709551615, true, false, null], "y": {}}})",
      R"({"dup": 1, "other": 2, "dup": 3})",  // first place, last value
      R"([1, [2, [3, {"a": [4]}]], "s"])",
      R"("just a string")",
      "  {\"spaces\" :\t[ ] }  ",
  };
  for (const char *text : cases) {
    SCOPED_TRACE(text);
    const auto ours = frame::parse_linear(text);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->dump(), ordered_json::parse(text).dump());
  }
  // Long strings (a note's text) whose escapes sit at the edges: quotes after backslashes, a
  // backslash run right before the closing quote, one right after the opening quote.
  const std::string filler(6000, 'x');
  for (const std::string &text :
       {"{\"a\": \"\\\"" + filler + "\\\\\", \"b\": \"" + filler + "\\\"\\\\\\\"x\"}",
        "[\"" + filler + "\\n\\\\\\\\\"]"}) {
    SCOPED_TRACE(text.substr(0, 20));
    const auto ours = frame::parse_linear(text);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->dump(), ordered_json::parse(text).dump());
  }
  // Objects large enough for an index of their keys behave the same, repeated keys included.
  const auto ours = frame::parse_linear(many);
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->dump(), ordered_json::parse(many).dump());
  EXPECT_EQ((*ours)["k7"], "again");
}

TEST(ParseLinear, RefusesWhatTheLibraryRefuses) {
  for (const char *text : {"", "{", "{\"a\": }", "{\"a\": 1} x", "[1,]", "{'a': 1}", "\"\xff\"", "nul"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(frame::parse_linear(text));
    EXPECT_TRUE(ordered_json::parse(text, nullptr, false).is_discarded());
  }
}

TEST(AppendJsonString, WritesWhatDumpLineWrites) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  const std::string cases[] = {
      "",
      "plain text",
      "quote \" backslash \\ slash /",
      controls + "\x7f",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
      "bad \xff byte",
      "cut \xe2\x82",
      "overlong \xc0\xaf",
      "surrogate \xed\xa0\x80",
      "past the range \xf4\x90\x80\x80",
      std::string("nul \0 inside", 12),
  };
  for (const auto &text : cases) {
    SCOPED_TRACE(text);
    std::string out = "prefix:";
    frame::append_json_string(out, text);
    EXPECT_EQ(out, "prefix:" + frame::dump_line(ordered_json(text)));
  }
}
