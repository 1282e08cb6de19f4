/*
 * Chooses the client for each call from the stored provider: rivizoz and api have clients of their
 * own, and any other value, including an unknown one, goes to the local client.
 */
#include "server/assistant/providers/dispatch.h"

#include "server/assistant/providers/api_client.h"
#include "server/assistant/providers/hosted_client.h"
#include "server/assistant/providers/local_client.h"
#include "server/assistant/settings.h"

namespace ossel::assistant::providers {

void stream_chat_tools(ordered_json &messages, const ordered_json &tools, const tool_runner &run_tool,
                       const event_sink &on_event, const chat_options &options) {
  // Read now, never cached: a provider switch applies to the very next call.
  const auto provider = settings::provider();
  if (provider == settings::PROVIDER_RIVIZOZ) return stream_chat_tools_rivizoz(messages, tools, run_tool, on_event, options);
  if (provider == settings::PROVIDER_API) return stream_chat_tools_api(messages, tools, run_tool, on_event, options);
  stream_chat_tools_local(messages, tools, run_tool, on_event, options);
}

}  // namespace ossel::assistant::providers
