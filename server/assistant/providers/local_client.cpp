/*
 * Talks to the local model server's chat endpoint over newline-delimited JSON, running a tool loop
 * for up to options.max_rounds rounds. Each round rewrites the message list into the server's form
 * with local_messages and streams the reply through stream_request and a line_splitter. It gathers
 * text and tool calls while reporting text as events, then appends the assistant turn and, for
 * every call, a tool message holding run_tool's result. A round without tool calls ends the chat.
 * Connection failures become the unreachable error, and status failures list the installed models.
 */
#include "server/assistant/providers/local_client.h"

#include "server/assistant/providers/http_stream.h"
#include "server/assistant/providers/service_errors.h"
#include "server/assistant/providers/sse.h"
#include "server/assistant/settings.h"
#include "server/frame/text.h"

namespace ossel::assistant::providers {

namespace {

// "data:<type>;base64,<data>" → <data>; anything else has nothing the local server can read.
std::optional<std::string> _base64_of_data_url(const std::string &url) {
  if (url.rfind("data:", 0) != 0) return std::nullopt;
  const auto comma = url.find(',');
  if (comma == std::string::npos) return std::nullopt;
  // Only the part before the comma is checked for ";base64": "data:image/png;base64,iVBO" yields
  // "iVBO", while "data:text/plain,hi" yields nothing.
  if (url.substr(0, comma).find(";base64") == std::string::npos) return std::nullopt;
  return url.substr(comma + 1);
}

ordered_json _user_message(const ordered_json &m) {
  std::string text;
  ordered_json images = ordered_json::array();
  for (const auto &block : m["content"]) {
    if (!block.is_object()) continue;
    const auto type = block.value("type", std::string());
    if (type == "text" && block.contains("text") && block["text"].is_string()) {
      // Text blocks are joined with newlines, so blocks "a" and "b" become content "a\nb"; other
      // block types, and images that are not base64 data URLs, are dropped.
      if (!text.empty()) text += "\n";
      text += block["text"].get<std::string>();
    } else if (type == "image_url" && block.contains("image_url") && block["image_url"].is_object()) {
      const auto &iu = block["image_url"];
      if (iu.contains("url") && iu["url"].is_string()) {
        if (auto data = _base64_of_data_url(iu["url"].get<std::string>())) images.push_back(*data);
      }
    }
  }
  // Every other member of the message, such as role, is kept; only content is replaced and images
  // added.
  ordered_json out = m;
  out["content"] = text;
  if (!images.empty()) out["images"] = images;
  return out;
}

// A call's arguments: an object as it is, a text parsed ({} when not JSON), {} otherwise.
ordered_json _arguments(const ordered_json &function) {
  if (!function.is_object()) return ordered_json::object();
  auto a = function.find("arguments");
  if (a == function.end()) return ordered_json::object();
  if (a->is_object()) return *a;
  if (a->is_string()) {
    // Parses without exceptions: invalid JSON in the text comes back discarded rather than
    // throwing.
    auto v = ordered_json::parse(a->get<std::string>(), nullptr, false);
    return v.is_discarded() ? ordered_json::object() : v;
  }
  return ordered_json::object();
}

// The models the server has, for the next step of a failure; none when it cannot say.
std::vector<std::string> _installed() {
  // A provider_error while listing gives an empty list, so the caller still reports the original
  // failure.
  try {
    return list_local_models();
  } catch (const provider_error &) {
    return {};
  }
}

}  // namespace

ordered_json local_messages(const ordered_json &messages) {
  // Anything that is not an array passes through unchanged; inside it, only user messages whose
  // content is an array are rewritten.
  if (!messages.is_array()) return messages;
  ordered_json out = ordered_json::array();
  for (const auto &m : messages) {
    const bool blocks = m.is_object() && m.value("role", ordered_json()) == "user" && m.contains("content") &&
                        m["content"].is_array();
    out.push_back(blocks ? _user_message(m) : m);
  }
  return out;
}

void stream_chat_tools_local(ordered_json &messages, const ordered_json &tools, const tool_runner &run_tool,
                             const event_sink &on_event, const chat_options &options) {
  for (int round = 0; round < options.max_rounds; ++round) {
    http_request req;
    req.url = settings::ollama_url() + "/api/chat";
    req.headers = {"Content-Type: application/json"};
    // The model always comes from settings, and the request asks for a streamed reply.
    req.body = frame::dump_line(ordered_json{
        {"model", settings::local_model()}, {"messages", local_messages(messages)}, {"tools", tools}, {"stream", true}});

    std::string text;
    ordered_json calls = ordered_json::array();
    line_splitter lines;
    auto on_line = [&](std::string_view raw) {
      const auto line = frame::trim(raw);
      if (line.empty()) return true;
      auto v = ordered_json::parse(line.begin(), line.end(), nullptr, false);
      // Thrown inside the sink, this is carried across libcurl by stream_request and rethrown from
      // it, which ends the round.
      if (v.is_discarded()) throw reply_error("the local model server sent a reply line that is not JSON");
      if (!v.is_object()) return true;
      if (auto m = v.find("message"); m != v.end() && m->is_object()) {
        if (auto c = m->find("content"); c != m->end() && c->is_string() && !c->get<std::string>().empty()) {
          text += c->get<std::string>();
          on_event(chat_event{event_kind::TEXT, c->get<std::string>(), {}, nullptr, {}});
        }
        if (auto t = m->find("tool_calls"); t != m->end() && t->is_array())
          for (const auto &call : *t) calls.push_back(call);
      }
      auto done = v.find("done");
      // A line with done set to true returns false, which stops the splitter and makes the sink
      // end the transfer as a normal stop.
      return !(done != v.end() && done->is_boolean() && done->get<bool>());
    };
    stream_result res;
    try {
      res = stream_request(req, [&](std::string_view bytes) { return lines.feed(bytes, on_line); }, options.abort);
    } catch (const model_timeout &) {
      throw;
    } catch (const connection_error &) {
      throw unreachable_error(settings::ollama_url(), true);
    }
    // The status is checked before finish, because the body of an error reply was kept by
    // stream_request and never reached on_line.
    if (res.status >= 400) throw local_status_error(res.status, res.reason, res.error_body, settings::local_model(), _installed());
    // Hands on a final line that arrived without a newline.
    lines.finish(on_line);

    ordered_json assistant = {{"role", "assistant"}, {"content", text}};
    if (!calls.empty()) assistant["tool_calls"] = calls;
    messages.push_back(std::move(assistant));
    // No tool calls means the model has answered, which ends the chat; otherwise the loop sends
    // the tool results back in the next round.
    if (calls.empty()) return;
    for (const auto &call : calls) {
      // The abort flag is checked before each tool runs, so a stopped chat starts no further
      // tools.
      if (options.abort && options.abort->load()) throw chat_aborted("the chat was stopped");
      std::string name;
      // A call without a usable function object runs with an empty name and {} arguments.
      ordered_json function = call.is_object() && call.contains("function") ? call["function"] : ordered_json();
      if (function.is_object() && function.contains("name") && function["name"].is_string())
        name = function["name"].get<std::string>();
      const auto args = _arguments(function);
      std::string result = run_tool(name, args);
      on_event(chat_event{event_kind::TOOL, {}, name, args, result});
      messages.push_back({{"role", "tool"}, {"name", name}, {"content", std::move(result)}});
    }
  }
}

std::vector<std::string> list_local_models() {
  http_request req;
  req.method = "GET";
  req.url = settings::ollama_url() + "/api/tags";
  // Bounded to ten seconds overall; a reply that is not JSON, or that lacks a models array, gives
  // an empty list rather than an error.
  const auto reply = call(req, std::chrono::seconds(10));
  if (reply.status >= 400) throw http_status_error(reply.status, status_text(reply.status, reply.reason));
  std::vector<std::string> names;
  auto v = ordered_json::parse(reply.body, nullptr, false);
  if (v.is_object() && v.contains("models") && v["models"].is_array()) {
    for (const auto &m : v["models"]) {
      if (m.is_object() && m.contains("name") && m["name"].is_string()) names.push_back(m["name"].get<std::string>());
    }
  }
  return names;
}

}  // namespace ossel::assistant::providers
