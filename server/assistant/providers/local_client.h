// The client for a local Ollama model server: its chat protocol with newline-delimited JSON.
#pragma once
#include <string>
#include <vector>

#include "server/assistant/providers/dispatch.h"

namespace ossel::assistant::providers {

// stream_chat_tools for the `local` provider: POST <ollama_url>/api/chat each round with the
// `local_model` setting (any model argument is ignored).
void stream_chat_tools_local(ordered_json &messages, const ordered_json &tools, const tool_runner &run_tool,
                             const event_sink &on_event, const chat_options &options);

// The message list in the form the local server reads: a user message whose content is a list of
// blocks becomes its text blocks' text plus `images`, the base64 data of its data-URL images.
ordered_json local_messages(const ordered_json &messages);

// The model names the local server offers (GET /api/tags). Throws connection_error or
// http_status_error.
std::vector<std::string> list_local_models();

}  // namespace ossel::assistant::providers
