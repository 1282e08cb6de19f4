// GET /commands: the user's slash commands for the help view.
#pragma once
#include "server/frame/http.h"

namespace ossel::assistant {
void register_commands_routes(frame::router &r);
}  // namespace ossel::assistant
