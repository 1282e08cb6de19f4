/*
 * Talks to the hosted rivizoz service in two ways: chat rounds through run_chat_completions with
 * the stored session token, and one-shot JSON calls through rivizoz_call. ensure_rivizoz_session
 * uses rivizoz_call to register this device at /device/init and to store the token and email it
 * returns. start_rivizoz_registration runs that on a detached thread. Status lines go to standard
 * output through _print.
 */
#include "server/assistant/providers/hosted_client.h"

#include <cstdio>
#include <thread>

#include "server/assistant/providers/chat_completions.h"
#include "server/assistant/providers/service_errors.h"
#include "server/assistant/settings.h"
#include "server/frame/text.h"

namespace ossel::assistant::providers {

namespace {

// The 402 reply's own `message` when it has one, else our text.
std::string _credit_message(const std::string &body) {
  auto v = ordered_json::parse(body, nullptr, false);
  if (v.is_object()) {
    if (auto m = v.find("message"); m != v.end() && m->is_string()) {
      // A blank message, an unparsable body or a missing member falls back to OUT_OF_CREDITS_TEXT.
      const std::string text(frame::trim(m->get<std::string>()));
      if (!text.empty()) return text;
    }
  }
  return OUT_OF_CREDITS_TEXT;
}

void _print(const std::string &line) {
  // Flushed at once, so the line shows even when standard output is buffered.
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

void stream_chat_tools_rivizoz(ordered_json &messages, const ordered_json &tools, const tool_runner &run_tool,
                               const event_sink &on_event, const chat_options &options) {
  auto build = [&](const ordered_json &prepared) {
    // Read in every round, so signing out between rounds makes the next round throw NeedsSignIn
    // before any request.
    const auto token = settings::rivizoz_token();
    if (token.empty()) throw NeedsSignIn(NOT_SIGNED_IN_TEXT);
    http_request req;
    req.url = settings::rivizoz_base() + "/v1/chat/completions";
    req.headers = {"Authorization: Bearer " + token, "Content-Type: application/json"};
    req.body = frame::dump_line(ordered_json{{"messages", prepared}, {"tools", tools}, {"stream", true}});
    return req;
  };
  auto on_status = [](const stream_result &res) {
    // A 401 leaves the stored token in place: only the balance route clears it.
    if (res.status == 401) throw NeedsSignIn(SESSION_EXPIRED_TEXT);
    if (res.status == 402) throw OutOfCredits(_credit_message(res.error_body));
    // Any other failure status, e.g. 500, is reported through hosted_status_error with the
    // service's reply.
    throw hosted_status_error(res.status, res.reason, res.error_body);
  };
  run_chat_completions(messages, run_tool, on_event, options, build, on_status, settings::rivizoz_base);
}

http_reply rivizoz_call(const std::string &method, const std::string &path, const ordered_json *body,
                        const std::string &token, std::chrono::milliseconds timeout) {
  http_request req;
  req.method = method;
  req.url = settings::rivizoz_base() + path;
  // An empty token sends no Authorization header, as for the calls made before a session exists.
  if (!token.empty()) req.headers.push_back("Authorization: Bearer " + token);
  if (body) {
    req.headers.push_back("Content-Type: application/json");
    req.body = frame::dump_line(*body);
  }
  return call(req, timeout);
}

void ensure_rivizoz_session() {
  // Start-up must never fail for the account: every error ends here with one line.
  try {
    // This check is also inside the try, so any std::exception it raises ends in the printed line
    // too.
    if (settings::provider() != settings::PROVIDER_RIVIZOZ) return;
    // Said aloud, so whoever watches the output knows registration has run its course.
    if (!settings::rivizoz_token().empty()) {
      _print("[ossel] device already signed in");
      return;
    }
    const ordered_json body = {{"device_id", settings::device_id()}};
    const auto reply = rivizoz_call("POST", "/device/init", &body, "", std::chrono::seconds(15));
    if (reply.status >= 400) {
      _print("[ossel] device/init failed: " + std::to_string(reply.status) + " " + reply.body);
      return;
    }
    auto v = ordered_json::parse(reply.body, nullptr, false);
    std::string token, email;
    // A reply that is not an object, or that lacks these members, leaves them empty, and empty
    // strings are then stored.
    if (v.is_object()) {
      if (auto t = v.find("token"); t != v.end() && t->is_string()) token = t->get<std::string>();
      if (auto e = v.find("email"); e != v.end() && e->is_string()) email = e->get<std::string>();
    }
    settings::save_args a;
    a.rivizoz_token = token;
    // Stored lowercased, like the email from the request route, while the printed line shows the
    // email as received.
    a.rivizoz_email = frame::to_lower(email);
    settings::save(a);
    _print("[ossel] device initialized as " + email);
  } catch (const std::exception &e) {
    _print(std::string("[ossel] device/init unreachable: ") + e.what());
  }
}

void start_rivizoz_registration() {
  if (settings::provider() != settings::PROVIDER_RIVIZOZ) return;
  // Registering may wait up to 15 s on an unreachable network: it never holds up its caller.
  std::thread(ensure_rivizoz_session).detach();
}

}  // namespace ossel::assistant::providers
