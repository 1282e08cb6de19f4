/*
 * Serves the settings screen and the hosted-service account over HTTP. POST /settings reads an
 * all-optional body. It saves provider fields through settings::save and the other fields as state
 * keys, then answers with settings_reply(), the object GET /settings also returns. The /rivizoz
 * routes reach the service through _service and record the outcome with settings::save: request
 * stores the email, session stores the token and makes rivizoz the provider once the service
 * reports ready, balance clears an expired token, and signout clears token and email. GET
 * /models/local asks the configured local server for its models.
 */
#include "server/assistant/provider_routes.h"

#include "server/assistant/providers/hosted_client.h"
#include "server/assistant/providers/local_client.h"
#include "server/assistant/providers/service_errors.h"
#include "server/assistant/secrets.h"
#include "server/assistant/settings.h"
#include "server/frame/app_paths.h"
#include "server/frame/state.h"
#include "server/frame/text.h"

namespace ossel::assistant {

namespace {

using frame::http_error;
using frame::ordered_json;
using namespace std::chrono_literals;

// POST /settings body: every member optional; null means "leave unchanged".
struct SettingsReq {
  // Provider fields go to settings::save as one group; the rest are written one state key at a
  // time in post_settings_route.
  settings::save_args provider;
  std::optional<std::string> notes_folder, attachments_folder, font_family, theme;
  std::optional<std::int64_t> text_size;
  std::optional<bool> checkins;
};

// Every known key is read as optional, so a body holding only {"theme":"light"} leaves every other
// member empty, and an empty member is skipped on save.
SettingsReq _read_settings_req(const frame::request &req) {
  frame::body_reader b(req);
  SettingsReq r;
  r.provider.provider = b.opt_str("provider");
  r.provider.ollama_url = b.opt_str("ollama_url");
  r.provider.local_model = b.opt_str("local_model");
  r.provider.api_base = b.opt_str("api_base");
  r.provider.api_key = b.opt_str("api_key");
  r.provider.api_model = b.opt_str("api_model");
  r.provider.rivizoz_base = b.opt_str("rivizoz_base");
  r.notes_folder = b.opt_str("notes_folder");
  r.attachments_folder = b.opt_str("attachments_folder");
  r.text_size = b.opt_int("text_size");
  r.font_family = b.opt_str("font_family");
  r.theme = b.opt_str("theme");
  r.checkins = b.opt_bool("checkins");
  b.done();
  return r;
}

// A state value of the expected kind that is not empty, or nullptr.
const ordered_json *_stored(const ordered_json &state, const char *key) {
  // Only a missing key or JSON null gives nullptr; callers still check the value's type
  // themselves.
  auto it = state.find(key);
  if (it == state.end() || it->is_null()) return nullptr;
  return &*it;
}

void get_settings_route(const frame::request &, frame::response &res) { frame::reply_json(res, settings_reply()); }

void post_settings_route(const frame::request &req, frame::response &res) {
  const auto r = _read_settings_req(req);
  // Read before save, so this sees the provider that was in effect before the request.
  const bool was_hosted = settings::provider() == settings::PROVIDER_RIVIZOZ;
  // Saved before registration starts, because start_rivizoz_registration reads the provider from
  // the settings and returns at once unless it is rivizoz.
  settings::save(r.provider);
  // The hosted service is first contacted when the user chooses it (a no-op for another choice).
  if (r.provider.provider && !was_hosted) providers::start_rivizoz_registration();
  // Values are stored as given; settings_reply later substitutes defaults for empty strings and a
  // zero text size.
  if (r.notes_folder) frame::set_key("notes_folder", *r.notes_folder);
  if (r.attachments_folder) frame::set_key("attachments_folder", *r.attachments_folder);
  if (r.text_size) frame::set_key("text_size", *r.text_size);
  if (r.font_family) frame::set_key("font_family", *r.font_family);
  if (r.theme) frame::set_key("theme", *r.theme);
  if (r.checkins) frame::set_key("checkins", *r.checkins);
  // The reply is rebuilt from storage, so it shows what was saved rather than echoing the body.
  frame::reply_json(res, settings_reply());
}

// ---- hosted-service account --------------------------------------------------------------

// Calls the service, turning "unreachable" into 502 and a failure status into the same status
// with the service's reply text.
providers::http_reply _service(const std::string &method, const std::string &path, const ordered_json *body,
                               const std::string &token, std::chrono::milliseconds timeout,
                               bool pass_failures = true) {
  providers::http_reply reply;
  try {
    reply = providers::rivizoz_call(method, path, body, token, timeout);
  } catch (const providers::connection_error &e) {
    throw http_error(502, std::string("rivizoz unreachable: ") + e.what());
  }
  // With pass_failures false the caller sees every status itself, as the balance route needs in
  // order to treat 401 apart.
  if (pass_failures && reply.status >= 400) throw http_error(reply.status, reply.body);
  return reply;
}

ordered_json _json_object(const providers::http_reply &reply) {
  // Parsing without exceptions yields a discarded value for bad text; any JSON value, not only an
  // object, passes.
  auto v = ordered_json::parse(reply.body, nullptr, false);
  if (v.is_discarded()) throw http_error(502, std::string("rivizoz sent a reply that is not JSON"));
  return v;
}

std::string _string_member(const ordered_json &v, const char *key) {
  // A non-object reply, or a missing or non-string member, gives an empty string, so callers store
  // empty rather than fail.
  if (!v.is_object()) return {};
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void rivizoz_request_route(const frame::request &req, frame::response &res) {
  frame::body_reader b(req);
  const auto raw = b.str("email");
  b.done();
  const auto email = frame::to_lower(frame::trim(raw));
  if (email.find('@') == std::string::npos) throw http_error(400, std::string("invalid email"));
  const ordered_json body = {{"email", email}, {"device_id", settings::device_id()}};
  // The reply body is unused; a failure status throws here, before the email is stored.
  _service("POST", "/auth/request", &body, "", 15s);
  settings::save_args a;
  a.rivizoz_email = email;
  // Only the email is saved here; no token is stored until the session route sees the service
  // report ready.
  settings::save(a);
  frame::reply_json(res, {{"ok", true}, {"email", email}});
}

void rivizoz_session_route(const frame::request &, frame::response &res) {
  const ordered_json body = {{"device_id", settings::device_id()}};
  const auto v = _json_object(_service("POST", "/auth/session", &body, "", 10s));
  // Only a JSON true counts: "ready": "yes" or 1 answers ready false.
  if (!v.is_object() || v.value("ready", ordered_json()) != true) {
    frame::reply_json(res, {{"ready", false}});
    return;
  }
  const auto email = _string_member(v, "email");
  settings::save_args a;
  // Signing in also makes the hosted service the chosen provider; a missing token member is saved
  // as an empty string, which reads as signed out.
  a.provider = settings::PROVIDER_RIVIZOZ;
  a.rivizoz_token = _string_member(v, "token");
  a.rivizoz_email = email;
  settings::save(a);
  frame::reply_json(res, {{"ready", true}, {"email", email}});
}

void rivizoz_balance_route(const frame::request &, frame::response &res) {
  const auto token = settings::rivizoz_token();
  if (token.empty()) throw http_error(401, std::string("not signed in"));
  // Failures are not passed through here, so a 401 can first clear the stored token, after which
  // GET /settings reports rivizoz_signed_in false.
  const auto reply = _service("GET", "/balance", nullptr, token, 10s, /*pass_failures=*/false);
  if (reply.status == 401) {
    settings::save_args a;
    a.rivizoz_token = "";
    settings::save(a);
    throw http_error(401, std::string("session expired"));
  }
  // Any other failure, e.g. 503, goes back with the service's own status and body.
  if (reply.status >= 400) throw http_error(reply.status, reply.body);
  frame::reply_json(res, _json_object(reply));
}

void rivizoz_checkout_route(const frame::request &, frame::response &res) {
  const auto token = settings::rivizoz_token();
  if (token.empty()) throw http_error(401, std::string("not signed in"));
  // An empty object still counts as a body, so rivizoz_call adds the JSON content type.
  const ordered_json body = ordered_json::object();
  frame::reply_json(res, _json_object(_service("POST", "/checkout", &body, token, 15s)));
}

void rivizoz_signout_route(const frame::request &, frame::response &res) {
  // The service is not told: its session simply stops being used here.
  settings::save_args a;
  a.rivizoz_token = "";
  a.rivizoz_email = "";
  settings::save(a);
  frame::reply_json(res, {{"ok", true}});
}

// The settings screen's "test connection": what the configured local model server offers.
void local_models_route(const frame::request &, frame::response &res) {
  std::vector<std::string> names;
  try {
    // An unreachable server becomes 502 with the shared unreachable text naming the configured
    // URL; a failure status from the server is passed on with that status.
    names = providers::list_local_models();
  } catch (const providers::connection_error &) {
    throw http_error(502, std::string(providers::unreachable_error(settings::ollama_url(), true).what()));
  } catch (const providers::http_status_error &e) {
    throw http_error(e.status, std::string(e.what()));
  }
  frame::reply_json(res, {{"ollama_url", settings::ollama_url()}, {"models", names}});
}

}  // namespace

// Reads the state once and fills gaps with defaults: a missing, null, non-string or empty value
// falls back, e.g. a stored theme "" gives "dark", and notes_folder falls back to the vault root.
ordered_json settings_reply() {
  const auto state = frame::read_state();
  auto str_or = [&](const char *key, const std::string &fallback) {
    const auto *v = _stored(state, key);
    if (!v || !v->is_string() || v->get<std::string>().empty()) return fallback;
    return v->get<std::string>();
  };
  // A stored 0, a non-integer or a missing value leaves 13; a stored 16 gives 16.
  std::int64_t text_size = 13;
  if (const auto *v = _stored(state, "text_size"); v && v->is_number_integer() && v->get<std::int64_t>() != 0)
    text_size = v->get<std::int64_t>();
  bool checkins = false;
  // Only a stored JSON boolean is used; the string "true" leaves false.
  if (const auto *v = _stored(state, "checkins"); v && v->is_boolean()) checkins = v->get<bool>();
  // Neither the API key nor the session token is returned, only whether each one is set.
  return ordered_json{
      {"provider", settings::provider()},
      {"ollama_url", settings::ollama_url()},
      {"local_model", settings::local_model()},
      {"api_base", settings::api_base()},
      {"api_key_set", !settings::api_key().empty()},
      {"api_model", settings::api_model()},
      {"rivizoz_base", settings::rivizoz_base()},
      {"rivizoz_email", settings::rivizoz_email()},
      {"rivizoz_signed_in", !settings::rivizoz_token().empty()},
      {"notes_folder", str_or("notes_folder", frame::vault_root().string())},
      {"attachments_folder", str_or("attachments_folder", "")},
      {"text_size", text_size},
      {"font_family", str_or("font_family", "Segoe UI")},
      {"theme", str_or("theme", "dark")},
      {"checkins", checkins},
      {"local_model_suggestions", settings::local_model_suggestions()},
      {"api_model_suggestions", settings::api_model_suggestions()},
  };
}

void register_provider_routes(frame::router &r) {
  r.get ("/settings",          get_settings_route);
  r.post("/settings",          post_settings_route);
  r.post("/rivizoz/request",   rivizoz_request_route);
  r.post("/rivizoz/session",   rivizoz_session_route);
  r.get ("/rivizoz/balance",   rivizoz_balance_route);
  r.post("/rivizoz/checkout",  rivizoz_checkout_route);
  r.post("/rivizoz/signout",   rivizoz_signout_route);
  r.get ("/models/local",      local_models_route);
}

}  // namespace ossel::assistant
