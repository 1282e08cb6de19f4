// The commands the page may send to the shell, and the facilities they are granted.
#pragma once
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "shell/src/platform.h"
#include "shell/src/sidecar_process.h"

namespace ossel::shell {

// A command the shell does not carry out; the text is what the page's promise rejects with.
struct bridge_refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// True for the address schemes the system's handler may open: http, https, mailto, tel.
bool is_external_scheme(std::string_view url);

// Runs one message {cmd, args} and returns its result; throws bridge_refused.
nlohmann::json run_bridge_command(const nlohmann::json &message, platform &host, const sidecar_record &sidecar);

// The same for a message as JSON text, as the web view hands it over.
std::string run_bridge_message(const std::string &message_json, platform &host, const sidecar_record &sidecar);

}  // namespace ossel::shell
