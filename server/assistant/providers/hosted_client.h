// The client for the maker's hosted service (`rivizoz`): the chat-completions protocol with the
// session token, and the service calls behind the account routes.
#pragma once
#include <chrono>
#include <string>

#include "server/assistant/providers/dispatch.h"
#include "server/assistant/providers/http_stream.h"

namespace ossel::assistant::providers {

inline constexpr const char *NOT_SIGNED_IN_TEXT = "Not signed in to rivizoz. Open Settings and request a magic link.";
inline constexpr const char *SESSION_EXPIRED_TEXT = "Your rivizoz session expired. Sign in again in Settings.";
inline constexpr const char *OUT_OF_CREDITS_TEXT = "Your ossel credit balance is empty. Top up in Settings.";

// stream_chat_tools for the `rivizoz` provider; the service picks the model, so none is sent.
void stream_chat_tools_rivizoz(ordered_json &messages, const ordered_json &tools, const tool_runner &run_tool,
                               const event_sink &on_event, const chat_options &options);

// One JSON call to the hosted service: `path` is appended to rivizoz_base(); `token` (when not
// empty) goes in as a bearer token. Throws connection_error when the service cannot be reached.
http_reply rivizoz_call(const std::string &method, const std::string &path, const ordered_json *body,
                        const std::string &token, std::chrono::milliseconds timeout);

// Registers this installation with the hosted service while it is the chosen provider and no
// session token is stored; writes one "[ossel] device …" line to standard output (also when a stored
// token makes registering unneeded) and never throws.
void ensure_rivizoz_session();

// Starts ensure_rivizoz_session on a thread of its own, but only while the hosted service is the
// chosen provider (decided before it returns): a user who chose another one causes no call to it.
void start_rivizoz_registration();

}  // namespace ossel::assistant::providers
