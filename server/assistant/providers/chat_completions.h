// The pieces of the chat-completions protocol that the API client and the hosted-service client
// share: request preparation with the cache marker, reading a streamed object, tool-call
// accumulation and finalisation, and the round loop.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "server/assistant/providers/dispatch.h"
#include "server/assistant/providers/http_stream.h"

namespace ossel::assistant::providers {

// A copy of `messages` whose first message, when it is a system message with text content, carries
// its text as one block marked cacheable. The list itself is never altered.
ordered_json prepare_messages(const ordered_json &messages);

// What one streamed object holds: a text fragment (possibly empty) and tool-call fragments.
struct stream_delta {
  std::string text;
  ordered_json tool_calls = ordered_json::array();
};
// Reads the first choice's delta; anything else in the object is ignored.
stream_delta read_delta(const ordered_json &object);

// A requested call after finalisation.
struct parsed_call {
  std::string id;
  std::string name;
  ordered_json args;
};

// Collects tool-call fragments into slots keyed by their `index` (0 when absent).
class tool_call_accumulator {
 public:
  void add(const ordered_json &fragment);
  bool empty() const { return _slots.empty(); }
  // Slots in ascending index order: the assistant's `tool_calls` list (arguments as received)
  // and the calls with their arguments parsed ({} when empty or not valid JSON).
  ordered_json finalise(std::vector<parsed_call> &calls) const;

 private:
  struct slot {
    std::string id, name, arguments;
  };
  std::map<long long, slot> _slots;
};

// Builds one round's request from the prepared message list.
using request_builder = std::function<http_request(const ordered_json &prepared_messages)>;
// Turns a failure status (400 or above) into the client's typed error; must throw.
using status_handler = std::function<void(const stream_result &)>;

// Runs up to `max_rounds` streamed requests, extending `messages` after each one. A service that
// cannot be reached is named by `service_base`, read at that moment.
void run_chat_completions(ordered_json &messages, const tool_runner &run_tool, const event_sink &on_event,
                          const chat_options &options, const request_builder &build,
                          const status_handler &on_status, const std::function<std::string()> &service_base);

}  // namespace ossel::assistant::providers
