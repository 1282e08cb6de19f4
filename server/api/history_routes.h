// Note history and trash routes: list, read and restore versions; list, restore and empty the trash.
#pragma once
#include "server/frame/http.h"

namespace ossel::api {

// Registers the routes and turns history and trash on for the process.
void register_history_routes(frame::router &r);

}  // namespace ossel::api
