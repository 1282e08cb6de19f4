// Typed reads of the state file for layers that keep JSON out of their sources.
#pragma once
#include <optional>
#include <string>

namespace ossel::frame {

// The key's value when it is a string in <data>/state.json, read afresh.
std::optional<std::string> state_string(const std::string &key);

}  // namespace ossel::frame
