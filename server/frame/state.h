// The state file: one JSON object in <data>/state.json, read afresh on every use.
#pragma once
#include <optional>
#include <string>

#include "server/frame/json_text.h"
#include "server/frame/state_value.h"

namespace ossel::frame {

// The whole object; a missing, unparsable or non-object file reads as {}.
ordered_json read_state();

// Sets one key (an existing key keeps its place, a new one goes last) and writes the file.
void set_key(const std::string &key, const ordered_json &value);

// Removes one key, if present.
void remove_key(const std::string &key);

}  // namespace ossel::frame
