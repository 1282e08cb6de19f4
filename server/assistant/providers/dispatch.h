// The one provider operation the chat route calls. It picks the client of the provider chosen in
// the settings at the moment of the call, streams the reply, runs the tools the model asks for and
// feeds their results back, for at most `max_rounds` requests. The caller never learns which
// client answered.
#pragma once
#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "server/frame/json_text.h"

namespace ossel::assistant::providers {

using frame::ordered_json;

// ---- errors: each ends the call; events already delivered stay delivered ---------------------

// Every failure of a provider client; `what()` is the text the chat stream shows.
struct provider_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The api provider has no key; raised before any request.
struct NeedsApiKey : provider_error {
  using provider_error::provider_error;
};
// The hosted service has no valid session.
struct NeedsSignIn : provider_error {
  using provider_error::provider_error;
};
// The hosted service refused for an empty balance (402).
struct OutOfCredits : provider_error {
  using provider_error::provider_error;
};
// The service answered with a status of 400 or above; the text says so in plain words, with the
// service's own explanation when it gave one. `kind` is "model_missing", "bad_api_key" or "failed".
struct http_status_error : provider_error {
  int status;
  std::string kind = "failed";
  http_status_error(int status, const std::string &text, std::string kind = "failed")
      : provider_error(text), status(status), kind(std::move(kind)) {}
};
// The service could not be reached, or a connect or read timeout passed.
struct connection_error : provider_error {
  using provider_error::provider_error;
};
// The model stayed silent longer than the answer limit.
struct model_timeout : connection_error {
  using connection_error::connection_error;
};
// The reply broke its protocol (a local-model line that is not JSON).
struct reply_error : provider_error {
  using provider_error::provider_error;
};
// The caller raised its abort flag (its client went away); nothing more is sent or run.
struct chat_aborted : provider_error {
  using provider_error::provider_error;
};

// ---- events --------------------------------------------------------------------------------

enum class event_kind { TEXT, TOOL };

// TEXT: `text` is a non-empty fragment, delivered as soon as it arrives.
// TOOL: `name`, `args` (as parsed) and `result`, delivered right after that tool has run.
struct chat_event {
  event_kind kind;
  std::string text;
  std::string name;
  ordered_json args;
  std::string result;
};

// Receives each event on the calling thread. An exception thrown here ends the call and reaches
// the caller unchanged.
using event_sink = std::function<void(const chat_event &)>;

// Runs one tool and returns its result as text. Errors it does not turn into a result text end
// the call and reach the caller unchanged.
using tool_runner = std::function<std::string(const std::string &name, const ordered_json &args)>;

struct chat_options {
  // Model identifier; absent: the provider's own setting. The local and hosted clients ignore it.
  std::optional<std::string> model;
  // The largest number of requests for one call.
  int max_rounds = 5;
  // When set and raised (by another thread), the call stops within about a second with chat_aborted.
  const std::atomic<bool> *abort = nullptr;
};

// Streams a chat with tools through the provider chosen now. `messages` (a JSON array of chat
// messages, system first) is extended in place after every round: one assistant message, then one
// tool message per call the model made. `tools` is passed to the service unchanged.
void stream_chat_tools(ordered_json &messages, const ordered_json &tools, const tool_runner &run_tool,
                       const event_sink &on_event, const chat_options &options = {});

}  // namespace ossel::assistant::providers
