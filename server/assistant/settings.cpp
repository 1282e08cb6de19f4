/*
 * Reads and writes the assistant's provider settings. Plain values come from state.json on every
 * call, with the header's defaults standing in for missing or empty ones. The two secrets go
 * through read_secret and write_secret, and the hosted base URL can be overridden by an
 * environment variable. device_id creates a persistent identifier under the state file's lock.
 */
#include "server/assistant/settings.h"

#include <cstdlib>

#include "server/assistant/secrets.h"
#include "server/frame/app_paths.h"
#include "server/frame/atomic_file.h"
#include "server/frame/file_lock.h"
#include "server/frame/state.h"
#include "server/frame/text.h"

namespace ossel::assistant::settings {

namespace {

// The stored string, or `fallback` when the key is missing, empty or not a string.
std::string _string_or(const char *key, const char *fallback) {
  auto v = frame::state_string(key);
  // A key that is missing, is not a string, or holds an empty string all give the fallback.
  if (!v || v->empty()) return fallback;
  return *v;
}

std::string _strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string _trimmed(const std::string &s) { return std::string(frame::trim(s)); }

}  // namespace

std::string provider() {
  const auto v = frame::state_string("provider").value_or("");
  // The match is exact, so "API", an empty value or any unknown text all read as the rivizoz
  // provider.
  if (v == PROVIDER_API || v == PROVIDER_LOCAL) return v;
  return PROVIDER_RIVIZOZ;
}

std::string ollama_url() { return _strip_trailing_slashes(_string_or("ollama_url", DEFAULT_OLLAMA_URL)); }
std::string local_model() { return _string_or("local_model", DEFAULT_LOCAL_MODEL); }
std::string api_base() { return _strip_trailing_slashes(_string_or("api_base", DEFAULT_API_BASE)); }
std::string api_key() { return read_secret("api_key"); }
std::string api_model() { return _string_or("api_model", DEFAULT_API_MODEL); }

std::string rivizoz_base() {
  if (const char *o = std::getenv("RIVIZOZ_BASE_OVERRIDE")) {
    const auto v = _trimmed(o);
    // A blank or whitespace-only override is ignored and the stored value is used; a non-blank
    // override is trimmed and then stripped of trailing slashes.
    if (!v.empty()) return _strip_trailing_slashes(v);
  }
  return _strip_trailing_slashes(_string_or("rivizoz_base", DEFAULT_RIVIZOZ_BASE));
}

std::string rivizoz_token() { return read_secret("rivizoz_token"); }
std::string rivizoz_email() { return _string_or("rivizoz_email", ""); }

std::string device_id() {
  // Held across read and write so two first reads agree on one identifier.
  frame::file_lock lock(frame::data_dir() / "state.json");
  // The identifier is read again inside the lock, so a second caller that was waiting sees the
  // first caller's identifier.
  if (auto v = frame::state_string("device_id"); v && !v->empty()) return *v;
  // A random version-4 UUID without dashes.
  std::string id = frame::random_hex(32);
  // Hex digit 12 is the UUID version nibble.
  id[12] = '4';
  const char c = id[16];
  // Digit 16 is forced into the variant range by keeping its low two bits. For example, '5' gives
  // 5&3=1, which is '9', and 'e' gives 14&3=2, which is 'a'. Letters are mapped as lower-case hex.
  id[16] = "89ab"[(c <= '9' ? c - '0' : c - 'a' + 10) & 3];
  frame::set_key("device_id", id);
  return id;
}

void save(const save_args &a) {
  if (a.provider) {
    const auto &p = *a.provider;
    // The provider is normalised just as provider() reads it, so saving "API" stores "rivizoz".
    frame::set_key("provider", p == PROVIDER_API || p == PROVIDER_LOCAL ? p : std::string(PROVIDER_RIVIZOZ));
  }
  if (a.ollama_url) frame::set_key("ollama_url", _trimmed(*a.ollama_url));
  if (a.local_model) frame::set_key("local_model", _trimmed(*a.local_model));
  if (a.api_base) frame::set_key("api_base", _trimmed(*a.api_base));
  // The key is trimmed first, so a value of only whitespace removes the secret from the store.
  if (a.api_key) write_secret("api_key", _trimmed(*a.api_key));
  if (a.api_model) frame::set_key("api_model", _trimmed(*a.api_model));
  if (a.rivizoz_base) frame::set_key("rivizoz_base", _trimmed(*a.rivizoz_base));
  if (a.rivizoz_token) write_secret("rivizoz_token", _trimmed(*a.rivizoz_token));
  if (a.rivizoz_email) frame::set_key("rivizoz_email", frame::to_lower(frame::trim(*a.rivizoz_email)));
}

const std::vector<std::string> &local_model_suggestions() {
  // A static list that is built once and returned by reference on every call.
  static const std::vector<std::string> v = {"qwen2.5:7b", "qwen2.5:32b", "qwen2.5:72b", "llama3.3:70b"};
  return v;
}

const std::vector<std::string> &api_model_suggestions() {
  static const std::vector<std::string> v = {"anthropic/claude-sonnet-4.6", "anthropic/claude-opus-4.7",
                                             "anthropic/claude-haiku-4.5"};
  return v;
}

}  // namespace ossel::assistant::settings
