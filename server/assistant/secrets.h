// Secrets (the API key, the hosted-service token) live in the operating system's credential store,
// never in state.json, a log line, a reply or an error text.
#pragma once
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace ossel::assistant {

// One backend of the credential store; another platform adds its own (Credential Manager, Keychain).
class secret_store {
 public:
  virtual ~secret_store() = default;
  // The stored value, or nullopt when there is none.
  virtual std::optional<std::string> get(const std::string &name) = 0;
  virtual void set(const std::string &name, const std::string &value) = 0;
  // Removing what is not there succeeds.
  virtual void erase(const std::string &name) = 0;
  // A short name for diagnostics ("secret-service", "file").
  virtual const char *backend() const = 0;
};

// A failure of the credential store; its text never carries a secret.
struct secret_store_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The Secret Service through libsecret, or nullptr when none is reachable with an unlocked
// default collection. Entries are keyed by name and by the data folder, so two installations
// (or a development build and its tests) never share a secret.
std::unique_ptr<secret_store> make_secret_service_store();

// <data folder>/secrets.json, readable by its owner only; the folder is resolved at each call.
std::unique_ptr<secret_store> make_file_store();

// The process's store: the Secret Service when reachable, else the file with one warning logged.
secret_store &secrets();

// Replaces the process's store (tests pin a backend this way); nullptr returns to automatic choice.
void use_secret_store(std::unique_ptr<secret_store> store);

// A secret by its settings name ("api_key", "rivizoz_token"): the store's value, else a value an
// older state.json still holds, else empty.
std::string read_secret(const std::string &name);

// Stores a secret (an empty value removes it) and then drops the name from state.json.
void write_secret(const std::string &name, const std::string &value);

}  // namespace ossel::assistant
