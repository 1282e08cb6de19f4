/*
 * Sends chats to the configured chat-completions endpoint by giving run_chat_completions a request
 * builder and a status handler. Each round builds a fresh request from the current key, base URL
 * and model, and a failure status becomes an api_status_error.
 */
#include "server/assistant/providers/api_client.h"

#include "server/assistant/providers/chat_completions.h"
#include "server/assistant/providers/service_errors.h"
#include "server/assistant/settings.h"

namespace ossel::assistant::providers {

namespace {
// Built before each request, so a key removed between rounds stops the next one.
std::vector<std::string> _headers() {
  const auto key = settings::api_key();
  if (key.empty()) throw NeedsApiKey(NEEDS_API_KEY_TEXT);
  return {"Authorization: Bearer " + key, "Content-Type: application/json", "X-Title: OSSEL"};
}
}  // namespace

void stream_chat_tools_api(ordered_json &messages, const ordered_json &tools, const tool_runner &run_tool,
                           const event_sink &on_event, const chat_options &options) {
  auto build = [&](const ordered_json &prepared) {
    http_request req;
    req.headers = _headers();
    // Read each round, so a base URL changed between rounds applies to the next request.
    req.url = settings::api_base() + "/chat/completions";
    // options.model, when set, takes the place of the stored api_model.
    ordered_json body = {{"model", options.model.value_or(settings::api_model())},
                         {"messages", prepared},
                         {"tools", tools},
                         {"stream", true}};
    req.body = frame::dump_line(body);
    return req;
  };
  auto on_status = [](const stream_result &res) {
    throw api_status_error(res.status, res.reason, res.error_body, settings::api_base(), settings::api_key());
  };
  run_chat_completions(messages, run_tool, on_event, options, build, on_status, settings::api_base);
}

}  // namespace ossel::assistant::providers
