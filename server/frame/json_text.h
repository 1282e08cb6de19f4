// JSON text forms the system writes to disk, and the reading and writing of request and reply text.
#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace ossel::frame {

using ordered_json = nlohmann::ordered_json;

// Indented by `indent` spaces, members in their order, every non-ASCII character as \uXXXX
// (surrogate pairs beyond U+FFFF), no final newline.
std::string dump_ascii(const ordered_json &value, int indent = 2);

// Compact one-line JSON with UTF-8 kept (for streams and replies); invalid UTF-8 is replaced.
std::string dump_line(const ordered_json &value);

// Parses text in time linear in its length, members in their order (a repeated key keeps its first
// place and its last value, as the library's own parser does); nothing for invalid JSON.
std::optional<ordered_json> parse_linear(std::string_view text);

// Appends `text` as a JSON string exactly as dump_line writes it, without building a JSON value.
void append_json_string(std::string &out, std::string_view text);

}  // namespace ossel::frame
