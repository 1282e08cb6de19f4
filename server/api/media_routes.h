// Media and file routes: the gallery's listing and counts, serving a file's bytes (with byte
// ranges), uploads, opening in the system's default program, deleting, and reading dropped files.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "server/frame/http.h"

namespace ossel::api {

void register_media_routes(frame::router &r);

// Content type for a file name's extension; nullopt when there is no guess.
std::optional<std::string> guess_content_type(std::string_view file_name);

}  // namespace ossel::api
