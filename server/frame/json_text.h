// JSON text forms the system writes to disk.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace ossel::frame {

using ordered_json = nlohmann::ordered_json;

// Indented by `indent` spaces, members in their order, every non-ASCII character as \uXXXX
// (surrogate pairs beyond U+FFFF), no final newline.
std::string dump_ascii(const ordered_json &value, int indent = 2);

// Compact one-line JSON with UTF-8 kept (for streams and replies); invalid UTF-8 is replaced.
std::string dump_line(const ordered_json &value);

}  // namespace ossel::frame
