// Failures of the model services in plain words: the service's own explanation when its reply
// carried one, the address that was tried, and the next step for the common cases.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "server/assistant/providers/dispatch.h"

namespace ossel::assistant::providers {

// How long a model may stay silent (before its first word or between two pieces) before the chat
// gives up with "the model did not answer in N s". OSSEL_MODEL_ANSWER_LIMIT_S overrides it.
inline constexpr int MODEL_ANSWER_LIMIT_S = 90;
int model_answer_limit_s();

// The explanation inside a failure reply: Ollama's {"error": "..."}, the OpenAI form
// {"error": {"message": "..."}}, or a top-level "message"/"detail" text; empty when none.
// Trimmed, on one line, and cut to a readable length.
std::string service_message(std::string_view body);

// A failure status of the local model server, with the next step: for a missing model the
// models the server has and the pull command.
http_status_error local_status_error(int status, const std::string &reason, const std::string &body,
                                     const std::string &model, const std::vector<std::string> &installed);

// A failure status of an OpenAI-compatible service at `base`; a 401 asks to check the API key.
// `secret` (the key) is masked should the service echo it.
http_status_error api_status_error(int status, const std::string &reason, const std::string &body,
                                   const std::string &base, const std::string &secret);

// A failure status of the hosted service (other than the 401 and 402 it reports itself).
http_status_error hosted_status_error(int status, const std::string &reason, const std::string &body);

// The service could not be reached at `base`: names the address and what to do.
connection_error unreachable_error(const std::string &base, bool local);

// The kind member of a chat-stream error line, for the interface to offer the right next step:
// "needs_sign_in", "needs_api_key", "bad_api_key", "out_of_credits", "unreachable",
// "model_missing", "timeout", or "failed".
std::string error_kind(const std::exception &e);

}  // namespace ossel::assistant::providers
