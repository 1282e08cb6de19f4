/*
 * Keeps named secrets in a credential store chosen once per process. The desktop Secret Service,
 * through libsecret, is used when its default collection can be reached and is unlocked; otherwise
 * the store is an owner-only JSON file in the data folder. secrets() builds the store lazily under
 * a mutex, and use_secret_store swaps it out. read_secret and write_secret sit on top of the
 * store: they fall back to a copy of the key that an older state.json may still hold, and they
 * remove that copy after a successful write.
 */
#include "server/assistant/secrets.h"

#include <libsecret/secret.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "server/frame/app_paths.h"
#include "server/frame/atomic_file.h"
#include "server/frame/file_lock.h"
#include "server/frame/json_text.h"
#include "server/frame/log.h"
#include "server/frame/state.h"

namespace ossel::assistant {

namespace {

// ---- Secret Service (libsecret) ----------------------------------------------------------

const SecretSchema *_schema() {
  // The schema is built once, on first use, and the same pointer is returned for every call after
  // that.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "app.ossel.Secret";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"install", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // The entry with a null name ends the attribute list that libsecret reads, so only "name" and
    // "install" take part in matching.
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Turns a GError into our error (and frees it); libsecret's messages never hold the value.
[[noreturn]] void _raise(const char *what, GError *err) {
  // A null error, or an error with no message, still yields readable text ("unknown error"). The
  // GError is freed before the throw because nothing else would free it.
  std::string text = std::string(what) + ": " + (err && err->message ? err->message : "unknown error");
  if (err) g_error_free(err);
  throw secret_store_error(text);
}

class secret_service_store final : public secret_store {
 public:
  std::optional<std::string> get(const std::string &name) override {
    GError *err = nullptr;
    // The install attribute is the data folder path, so a lookup only finds entries that were
    // stored from the same folder.
    const std::string install = _install();
    // The variadic attribute list ends with nullptr. When no entry matches, the call returns null
    // without an error, which becomes nullopt.
    gchar *value = secret_password_lookup_sync(_schema(), nullptr, &err, "name", name.c_str(), "install",
                                               install.c_str(), nullptr);
    if (err) _raise("credential store lookup failed", err);
    if (!value) return std::nullopt;
    // The value is copied out first and then released with libsecret's own free function.
    std::string out = value;
    secret_password_free(value);
    return out;
  }

  void set(const std::string &name, const std::string &value) override {
    GError *err = nullptr;
    const std::string install = _install();
    const std::string label = "ossel " + name;
    // The secret goes to the default collection, labelled "ossel <name>".
    secret_password_store_sync(_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &err,
                               "name", name.c_str(), "install", install.c_str(), nullptr);
    if (err) _raise("credential store write failed", err);
  }

  void erase(const std::string &name) override {
    GError *err = nullptr;
    const std::string install = _install();
    secret_password_clear_sync(_schema(), nullptr, &err, "name", name.c_str(), "install", install.c_str(), nullptr);
    if (err) _raise("credential store removal failed", err);
  }

  const char *backend() const override { return "secret-service"; }

 private:
  static std::string _install() { return frame::data_dir().string(); }
};

// ---- owner-only file ---------------------------------------------------------------------

class file_store final : public secret_store {
 public:
  // Each operation takes the file lock and reads the whole object. A missing key, or a value that
  // is not a string, reads as absent.
  std::optional<std::string> get(const std::string &name) override {
    const auto p = _path();
    frame::file_lock lock(p);
    const auto obj = _read(p);
    auto it = obj.find(name);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  }

  void set(const std::string &name, const std::string &value) override {
    const auto p = _path();
    frame::file_lock lock(p);
    auto obj = _read(p);
    // Every set rewrites the whole file atomically with owner-only permissions. An ordered_json
    // object keeps the keys in insertion order.
    obj[name] = value;
    frame::write_file_atomic(p, frame::dump_ascii(obj), {frame::file_mode::OWNER_ONLY});
  }

  void erase(const std::string &name) override {
    const auto p = _path();
    frame::file_lock lock(p);
    auto obj = _read(p);
    // Erasing an absent key returns before any write, so a missing file is not created just to
    // remove something from it.
    if (!obj.contains(name)) return;
    obj.erase(name);
    frame::write_file_atomic(p, frame::dump_ascii(obj), {frame::file_mode::OWNER_ONLY});
  }

  const char *backend() const override { return "file"; }

 private:
  static std::filesystem::path _path() { return frame::data_dir() / "secrets.json"; }

  // A missing file, an unreadable file, unparsable text and a non-object JSON value all come back
  // as an empty object. A later set then rewrites the file with only the new key.
  static frame::ordered_json _read(const std::filesystem::path &p) {
    std::optional<std::string> text;
    try {
      text = frame::read_own_file(p);  // never through a link planted in its place
    } catch (const std::filesystem::filesystem_error &) {
      // Unreadable reads as empty, as a missing file does; the next write replaces it.
    }
    if (!text) return frame::ordered_json::object();
    // With exceptions turned off, bad text gives a discarded value instead of throwing.
    auto v = frame::ordered_json::parse(*text, nullptr, false);
    if (v.is_discarded() || !v.is_object()) return frame::ordered_json::object();
    return v;
  }
};

// Guards only the choice and replacement of g_store. The reference that secrets() returns is used
// after the lock has been released.
std::mutex g_store_mutex;
std::unique_ptr<secret_store> g_store;

}  // namespace

std::unique_ptr<secret_store> make_secret_service_store() {
  GError *err = nullptr;
  // The checks run in order: first the service, then the default collection's alias, then its lock
  // state. Any failure frees the error and returns nullptr, so the caller falls back to the file.
  SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err);
  if (!service) {
    if (err) g_error_free(err);
    return nullptr;
  }
  // A locked or missing default collection would prompt for a password nobody can type on a
  // headless machine; treat it as unreachable.
  SecretCollection *collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err);
  // The service reference is released as soon as the collection has been looked up; the store
  // re-resolves the collection on each call.
  g_object_unref(service);
  if (!collection) {
    if (err) g_error_free(err);
    return nullptr;
  }
  const bool locked = secret_collection_get_locked(collection);
  g_object_unref(collection);
  if (locked) return nullptr;
  return std::make_unique<secret_service_store>();
}

std::unique_ptr<secret_store> make_file_store() { return std::make_unique<file_store>(); }

secret_store &secrets() {
  std::lock_guard<std::mutex> g(g_store_mutex);
  // The choice is made only when no store is set. After use_secret_store(nullptr), the next call
  // chooses again and may log the warning again.
  if (!g_store) {
    g_store = make_secret_service_store();
    if (!g_store) {
      g_store = make_file_store();
      frame::log_warning("no Secret Service is reachable; secrets are kept in " +
                         (frame::data_dir() / "secrets.json").string() + ", readable by its owner only");
    }
  }
  return *g_store;
}

void use_secret_store(std::unique_ptr<secret_store> store) {
  std::lock_guard<std::mutex> g(g_store_mutex);
  g_store = std::move(store);
}

std::string read_secret(const std::string &name) {
  // An empty stored value counts as absent, so the lookup falls through to state.json and then to
  // "".
  if (auto v = secrets().get(name); v && !v->empty()) return *v;
  // An older installation kept the secret in state.json; it is moved out at its next write.
  return frame::state_string(name).value_or("");
}

void write_secret(const std::string &name, const std::string &value) {
  auto &store = secrets();
  // If set or erase throws, remove_key is never reached, so the state.json copy survives.
  if (value.empty()) store.erase(name);
  else store.set(name, value);
  // Only once the store holds the new value may the old copy go.
  frame::remove_key(name);
}

}  // namespace ossel::assistant
