/*
 * Implements the round loop shared by the API and hosted clients. Each round sends the prepared
 * messages and feeds the streamed bytes to an SSE parser, whose objects become text events and
 * tool-call fragments. The round then appends one assistant message; the requested tools are run
 * in order and their results appended as tool messages before the next round. The loop ends when a
 * round asks for no tool or after max_rounds rounds.
 */
#include "server/assistant/providers/chat_completions.h"

#include "server/assistant/providers/service_errors.h"
#include "server/assistant/providers/sse.h"

namespace ossel::assistant::providers {

ordered_json prepare_messages(const ordered_json &messages) {
  ordered_json out = messages;
  // Example: a first message {"role":"system","content":"S"} becomes one whose content is
  // [{"type":"text","text":"S","cache_control":{"type":"ephemeral"}}]; any other list is returned
  // as copied.
  if (!out.is_array() || out.empty()) return out;
  const auto &first = out[0];
  if (!first.is_object() || first.value("role", ordered_json()) != "system") return out;
  auto content = first.find("content");
  if (content == first.end() || !content->is_string()) return out;
  // The static prefix comes first; services that honour the marker reuse it across turns.
  ordered_json block = {{"type", "text"}, {"text", *content}, {"cache_control", {{"type", "ephemeral"}}}};
  out[0] = ordered_json{{"role", "system"}, {"content", ordered_json::array({block})}};
  return out;
}

stream_delta read_delta(const ordered_json &object) {
  stream_delta d;
  if (!object.is_object()) return d;
  auto choices = object.find("choices");
  if (choices == object.end() || !choices->is_array() || choices->empty()) return d;
  const auto &choice = (*choices)[0];
  if (!choice.is_object()) return d;
  auto delta = choice.find("delta");
  if (delta == choice.end() || !delta->is_object()) return d;
  if (auto c = delta->find("content"); c != delta->end() && c->is_string()) d.text = c->get<std::string>();
  if (auto t = delta->find("tool_calls"); t != delta->end() && t->is_array()) d.tool_calls = *t;
  return d;
}

namespace {
// A non-empty string member, or empty.
std::string _str(const ordered_json &obj, const char *key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}
}  // namespace

void tool_call_accumulator::add(const ordered_json &fragment) {
  if (!fragment.is_object()) return;
  long long index = 0;
  // A fragment without an integer index goes to slot 0, so parallel calls stay apart only when the
  // service numbers them.
  if (auto i = fragment.find("index"); i != fragment.end() && i->is_number_integer()) index = i->get<long long>();
  auto &s = _slots[index];
  // id and name are only replaced by non-empty values, while arguments are concatenated: fragments
  // "{\"q\"" and ":1}" in slot 0 give "{\"q\":1}".
  if (auto id = _str(fragment, "id"); !id.empty()) s.id = id;
  if (auto f = fragment.find("function"); f != fragment.end() && f->is_object()) {
    if (auto name = _str(*f, "name"); !name.empty()) s.name = name;
    s.arguments += _str(*f, "arguments");
  }
}

ordered_json tool_call_accumulator::finalise(std::vector<parsed_call> &calls) const {
  ordered_json list = ordered_json::array();
  // calls is cleared first, so it matches the returned list entry for entry.
  calls.clear();
  for (const auto &[index, s] : _slots) {
    list.push_back({{"id", s.id},
                    {"type", "function"},
                    {"function", {{"name", s.name}, {"arguments", s.arguments}}}});
    ordered_json args = ordered_json::object();
    if (!s.arguments.empty()) {
      auto v = ordered_json::parse(s.arguments, nullptr, false);
      if (!v.is_discarded()) args = std::move(v);
    }
    calls.push_back({s.id, s.name, std::move(args)});
  }
  return list;
}

void run_chat_completions(ordered_json &messages, const tool_runner &run_tool, const event_sink &on_event,
                          const chat_options &options, const request_builder &build,
                          const status_handler &on_status, const std::function<std::string()> &service_base) {
  try {
    // If every round asks for tools, the loop stops after max_rounds and returns normally, leaving
    // the last tool results unanswered.
    for (int round = 0; round < options.max_rounds; ++round) {
      // Prepared afresh each round, so the tool messages from the previous round are included.
      const auto req = build(prepare_messages(messages));
      std::string text;
      tool_call_accumulator acc;
      sse_parser parser([&](const ordered_json &object) {
        auto d = read_delta(object);
        if (!d.text.empty()) {
          text += d.text;
          // Each non-empty fragment is reported as soon as it is parsed, before the round is
          // complete.
          on_event(chat_event{event_kind::TEXT, d.text, {}, nullptr, {}});
        }
        for (const auto &fragment : d.tool_calls) acc.add(fragment);
      });
      const auto res = stream_request(req, [&](std::string_view bytes) { return parser.feed(bytes); }, options.abort);
      if (res.status >= 400) {
        on_status(res);  // throws the client's own error
        // Reached only if on_status returns; the call still ends with a generic status error.
        throw http_status_error(res.status, status_text(res.status, res.reason));
      }
      parser.finish();

      std::vector<parsed_call> calls;
      // The assistant message is appended even with empty text, and carries tool_calls only when
      // fragments arrived.
      ordered_json assistant = {{"role", "assistant"}, {"content", text}};
      if (!acc.empty()) assistant["tool_calls"] = acc.finalise(calls);
      messages.push_back(std::move(assistant));
      // No tool call means the model has answered; messages then ends with its assistant message.
      if (calls.empty()) return;
      for (const auto &c : calls) {
        // Checked before each tool, so a raised flag stops the remaining tools from running.
        if (options.abort && options.abort->load()) throw chat_aborted("the chat was stopped");
        std::string result = run_tool(c.name, c.args);
        on_event(chat_event{event_kind::TOOL, {}, c.name, c.args, result});
        messages.push_back({{"role", "tool"}, {"tool_call_id", c.id}, {"content", std::move(result)}});
      }
    }
  } catch (const model_timeout &) {
    throw;
  } catch (const connection_error &) {
    throw unreachable_error(service_base(), false);
  }
}

}  // namespace ossel::assistant::providers
