// The client for an OpenAI-compatible chat-completions API (OpenRouter by default), with the
// user's API key.
#pragma once
#include "server/assistant/providers/dispatch.h"

namespace ossel::assistant::providers {

inline constexpr const char *NEEDS_API_KEY_TEXT =
    "No API key set. Open the settings gear (\u2699) and paste your OpenRouter key, or switch back to Local.";

// stream_chat_tools for the `api` provider: POST <api_base>/chat/completions each round.
void stream_chat_tools_api(ordered_json &messages, const ordered_json &tools, const tool_runner &run_tool,
                           const event_sink &on_event, const chat_options &options);

}  // namespace ossel::assistant::providers
