// A real server talking to a scripted OpenAI-compatible model on 127.0.0.1: the model answers each
// round with the chunks the test gives and records every request, so tests can check what the
// model was told and what the chat stream carried.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fake_http.h"
#include "tests/support/sidecar.h"

namespace ossel::test {

using json = nlohmann::ordered_json;

inline std::string text_chunk(const std::string &t) {
  return sse_data({{"choices", {{{"delta", {{"content", t}}}}}}});
}

// One whole tool call in one chunk.
inline std::string tool_call_chunk(const std::string &id, const std::string &name, const json &args, int index = 0) {
  return sse_data({{"choices",
                    {{{"delta",
                       {{"tool_calls",
                         {{{"index", index},
                           {"id", id},
                           {"type", "function"},
                           {"function", {{"name", name}, {"arguments", args.dump()}}}}}}}}}}}});
}

inline const std::string DONE = "data: [DONE]\n\n";

// The server set to the api provider pointing at the scripted model.
inline sidecar_options api_options(const fake_http &model) {
  sidecar_options o;
  o.state_json = json{{"provider", "api"},
                      {"api_base", model.base_url()},
                      {"api_key", "sk-test-key"},
                      {"api_model", "test/model-1"}}
                     .dump();
  return o;
}

// Answers round n with rounds[n] (the last one repeats).
inline void script(fake_http &model, std::vector<std::vector<std::string>> rounds) {
  model.on("POST", "/chat/completions", [&model, rounds](const httplib::Request &, httplib::Response &res, int n) {
    model.stream(res, "text/event-stream", rounds[std::min<std::size_t>(n, rounds.size() - 1)]);
  });
}

inline json user(const std::string &text) { return {{"role", "user"}, {"content", text}}; }

inline json chat_body(json messages, const json &active = nullptr) {
  json body{{"messages", std::move(messages)}};
  if (!active.is_null()) body["activeNotePath"] = active;
  return body;
}

// The stream's lines, each parsed; blank lines (probes of a silent reply) are skipped.
inline std::vector<json> stream_lines(const std::string &body) {
  std::vector<json> out;
  std::size_t from = 0;
  while (from < body.size()) {
    auto nl = body.find('\n', from);
    EXPECT_NE(nl, std::string::npos) << "a line without its line feed: " << body.substr(from);
    if (nl == std::string::npos) nl = body.size();
    if (nl == from) {
      from = nl + 1;
      continue;
    }
    out.push_back(json::parse(body.substr(from, nl - from)));
    from = nl + 1;
  }
  return out;
}

inline std::vector<json> post_chat(const sidecar &s, const json &body) {
  auto res = s.client().Post("/chat", body.dump(), "application/json");
  EXPECT_TRUE(res) << httplib::to_string(res.error());
  if (!res) return {};
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/x-ndjson");
  return stream_lines(res->body);
}

// POST with the reply body handed to `receive` piece by piece (false hangs up).
inline httplib::Result post_receiving(httplib::Client &cli, const std::string &path, const std::string &body,
                                      std::function<bool(const char *, std::size_t)> receive) {
  httplib::Request req;
  req.method = "POST";
  req.path = path;
  req.body = body;
  req.set_header("Content-Type", "application/json");
  req.content_receiver = [receive](const char *data, std::size_t n, std::uint64_t, std::uint64_t) {
    return receive(data, n);
  };
  return cli.send(req);
}

// Every text a model request carried in its messages (system prompts, user turns, tool results).
inline std::string everything_sent(const fake_http &model) {
  std::string out;
  for (const auto &r : model.requests("/chat/completions")) out += r.body + "\n";
  return out;
}

}  // namespace ossel::test
