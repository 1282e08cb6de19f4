// Provider settings: which model service the assistant uses and with which parameters. Every
// reader looks at state.json (and the credential store) at call time, so a change applies to the
// very next chat message.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace ossel::assistant::settings {

inline constexpr const char *PROVIDER_RIVIZOZ = "rivizoz";
inline constexpr const char *PROVIDER_API = "api";
inline constexpr const char *PROVIDER_LOCAL = "local";

inline constexpr const char *DEFAULT_OLLAMA_URL = "http://127.0.0.1:11434";
inline constexpr const char *DEFAULT_LOCAL_MODEL = "qwen2.5:7b";
inline constexpr const char *DEFAULT_API_BASE = "https://openrouter.ai/api/v1";
inline constexpr const char *DEFAULT_API_MODEL = "anthropic/claude-sonnet-4.6";
inline constexpr const char *DEFAULT_RIVIZOZ_BASE = "https://api.ossel.app";

// "api" or "local" when stored exactly so; "rivizoz" otherwise.
std::string provider();
std::string ollama_url();     // trailing slashes removed
std::string local_model();
std::string api_base();       // trailing slashes removed
std::string api_key();        // empty when none
std::string api_model();
std::string rivizoz_base();   // RIVIZOZ_BASE_OVERRIDE, else stored, else default; trailing slashes removed
std::string rivizoz_token();  // empty when none
std::string rivizoz_email();
// 32 lower-case hex digits, generated and stored by the first call that finds none.
std::string device_id();

// Named optional arguments of save(); an absent member leaves its key unchanged.
struct save_args {
  std::optional<std::string> provider;
  std::optional<std::string> ollama_url;
  std::optional<std::string> local_model;
  std::optional<std::string> api_base;
  std::optional<std::string> api_key;
  std::optional<std::string> api_model;
  std::optional<std::string> rivizoz_base;
  std::optional<std::string> rivizoz_token;
  std::optional<std::string> rivizoz_email;
};

// Stores each present member in the order above: provider normalised to one of the three values,
// the rest trimmed, the e-mail also lower-cased; secrets go to the credential store.
void save(const save_args &args);

const std::vector<std::string> &local_model_suggestions();
const std::vector<std::string> &api_model_suggestions();

}  // namespace ossel::assistant::settings
