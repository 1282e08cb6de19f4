// The note view's lock button: writes the privacy line into a note's metadata header.
#pragma once
#include <string>
#include <string_view>

#include "server/frame/http.h"

namespace ossel::api {

void register_privacy_routes(frame::router &r);

// The note's text with its privacy line set to "privacy : <value>": the first existing privacy
// line is replaced in place, else the line goes at the end of the metadata header. A note with
// front matter gets "privacy: <value>" inside that block instead, every other line untouched.
std::string _with_privacy(std::string_view text, std::string_view value);

}  // namespace ossel::api
