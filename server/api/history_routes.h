// Note history and trash routes: list, read and restore versions; list, restore and empty the trash.
#pragma once
#include "server/frame/http.h"

namespace ossel::api {

void register_history_routes(frame::router &r);

// Turns history and trash on for the process: before the first request, so every write the server
// makes keeps what it replaces.
void enable_history_and_trash();

// Start-up step: trash items past their time go; the history store is pruned in the background.
void expire_trash_and_prune_history();

}  // namespace ossel::api
