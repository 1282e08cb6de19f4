// Standard base64 (RFC 4648 alphabet, "=" padding) for the file and upload routes.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace ossel::api {

// Encodes with padding.
std::string base64_encode(std::string_view bytes);

// Appends the encoded form to `out` (no intermediate copy for large files).
void base64_encode_append(std::string &out, std::string_view bytes);

// Decodes leniently: characters outside the alphabet (line breaks, spaces, "-", "_") are
// skipped, and a complete padding sequence ends the data. Wrong padding throws
// std::invalid_argument with the reason ("Incorrect padding", …).
std::string base64_decode(std::string_view text);

}  // namespace ossel::api
