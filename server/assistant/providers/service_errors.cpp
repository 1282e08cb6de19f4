/*
 * Builds the plain-language errors for failed model service replies. service_message pulls the
 * service's own explanation out of a JSON body, and _tidy puts it on one bounded line. The three
 * status-error builders wrap that explanation, or the status words when there is none, in a
 * sentence naming the service and the next step, and they tag common cases with a kind. error_kind
 * later maps any exception back to the kind string the interface uses.
 */
#include "server/assistant/providers/service_errors.h"

#include <cstdlib>

#include "server/assistant/providers/http_stream.h"
#include "server/frame/text.h"

namespace ossel::assistant::providers {

namespace {

constexpr std::size_t kMessageMax = 400;

// One line, trimmed and bounded: a service may send a page of HTML or a stack trace.
std::string _tidy(std::string_view text) {
  std::string out;
  // Newlines, returns and tabs become spaces before trimming; text longer than 400 bytes is
  // shortened with frame::utf8_prefix and ends with an ellipsis.
  for (char c : text) out += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  std::string t(frame::trim(out));
  if (t.size() > kMessageMax) t = frame::utf8_prefix(t, kMessageMax) + "…";
  return t;
}

std::string _string_member(const frame::ordered_json &obj, const char *key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// "HTTP 500 Internal Server Error" inside a sentence, never on its own.
std::string _status_words(int status, const std::string &reason) {
  auto t = status_text(status, reason);  // "HTTP error 500 Internal Server Error"
  // Relies on status_text's fixed prefix: "HTTP error 500 Internal Server Error" becomes "HTTP 500
  // Internal Server Error".
  return "HTTP " + t.substr(std::string("HTTP error ").size());
}

std::string _mask(std::string text, const std::string &secret) {
  // Keys shorter than four characters are left unmasked; every occurrence of a longer key is
  // replaced.
  if (secret.size() < 4) return text;
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
    text.replace(at, secret.size(), "••••");
  return text;
}

std::string _join(const std::vector<std::string> &items) {
  std::string out;
  for (const auto &i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

}  // namespace

int model_answer_limit_s() {
  if (const char *v = std::getenv("OSSEL_MODEL_ANSWER_LIMIT_S"); v && *v) {
    char *end = nullptr;
    // Only a whole decimal number from 1 to 99999 is accepted: "120" gives 120, while "120s", "0"
    // or an empty value fall back to 90. The environment is read on every call.
    const long n = std::strtol(v, &end, 10);
    if (end && *end == '\0' && n > 0 && n < 100000) return static_cast<int>(n);
  }
  return MODEL_ANSWER_LIMIT_S;
}

std::string service_message(std::string_view body) {
  auto v = frame::ordered_json::parse(body.begin(), body.end(), nullptr, false);
  if (v.is_discarded() || !v.is_object()) return {};
  std::string text;
  if (auto e = v.find("error"); e != v.end()) {
    if (e->is_string()) text = e->get<std::string>();
    else if (e->is_object()) text = _string_member(*e, "message");
  }
  // Tries error, then error.message, then message, then detail; a blank or whitespace-only text
  // counts as absent.
  if (frame::trim(text).empty()) text = _string_member(v, "message");
  if (frame::trim(text).empty()) text = _string_member(v, "detail");
  return _tidy(text);
}

http_status_error local_status_error(int status, const std::string &reason, const std::string &body,
                                     const std::string &model, const std::vector<std::string> &installed) {
  const auto said = service_message(body);
  // A model counts as missing on a 404, or when the explanation says "not found" in any letter
  // case.
  const bool missing = status == 404 || frame::to_lower(said).find("not found") != std::string::npos;
  std::string text = said.empty() ? "The local model server failed (" + _status_words(status, reason) + ")."
                                  : "The local model server says: " + said;
  if (missing) {
    // Without the server's own words, a missing model "mymodel" reads: no model named "mymodel",
    // then the installed list or the note that none exist, then the pull command.
    if (said.empty()) text = "The local model server has no model named \"" + model + "\".";
    text += installed.empty() ? " It has no models installed yet."
                              : " Installed models: " + _join(installed) + ".";
    text += " To get this one, run: ollama pull " + model + " — or pick an installed model in Settings.";
    return http_status_error(status, text, "model_missing");
  }
  return http_status_error(status, text);
}

http_status_error api_status_error(int status, const std::string &reason, const std::string &body,
                                   const std::string &base, const std::string &secret) {
  const auto said = _mask(service_message(body), secret);
  std::string text = said.empty() ? "The service at " + base + " refused the request (" + _status_words(status, reason) + ")."
                                  : "The service at " + base + " says: " + said;
  if (status == 401 || status == 403) {
    // A full stop is added before the advice only when the text does not already end with one.
    if (!text.empty() && text.back() != '.') text += ".";
    return http_status_error(status, text + " Check the API key in Settings.", "bad_api_key");
  }
  // A 404 counts as a missing model only when the explanation mentions "model"; other 404s stay
  // generic.
  if (status == 404 && frame::to_lower(said).find("model") != std::string::npos) {
    if (!text.empty() && text.back() != '.') text += ".";
    return http_status_error(status, text + " Check the model name in Settings.", "model_missing");
  }
  return http_status_error(status, text);
}

http_status_error hosted_status_error(int status, const std::string &reason, const std::string &body) {
  const auto said = service_message(body);
  if (!said.empty()) return http_status_error(status, "ossel's hosted service says: " + said);
  return http_status_error(status, "ossel's hosted service failed (" + _status_words(status, reason) + "). Try again in a moment.");
}

connection_error unreachable_error(const std::string &base, bool local) {
  if (local)
    return connection_error("Nothing answered at " + base +
                            ". Start the local model server (Ollama), or choose another assistant in Settings.");
  return connection_error("Could not reach " + base + ". Check the address and your connection.");
}

std::string error_kind(const std::exception &e) {
  // The first matching type wins, so this order decides the kind for an exception that is more
  // than one of these types; an http_status_error carries its own kind.
  if (dynamic_cast<const NeedsSignIn *>(&e)) return "needs_sign_in";
  if (dynamic_cast<const NeedsApiKey *>(&e)) return "needs_api_key";
  if (dynamic_cast<const OutOfCredits *>(&e)) return "out_of_credits";
  if (dynamic_cast<const model_timeout *>(&e)) return "timeout";
  if (dynamic_cast<const connection_error *>(&e)) return "unreachable";
  if (const auto *h = dynamic_cast<const http_status_error *>(&e)) return h->kind;
  return "failed";
}

}  // namespace ossel::assistant::providers
