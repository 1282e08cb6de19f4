// One answer for a refused vault path on every route of the notes API.
#pragma once
#include <string_view>

#include "server/frame/http.h"

namespace ossel::api {

// Runs the route; a vault path with a control character refused anywhere inside it answers 400
// with the refusal's text instead of falling through as a failure.
frame::handler refusing_control_characters(frame::handler h);

// 400 "control character in path: <quoted>" for a file-system path the route is about to hand
// to the operating system, which would cut the name at a NUL.
void refuse_control_characters(std::string_view path);

}  // namespace ossel::api
