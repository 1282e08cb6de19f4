// Routes of this subsystem, registered in one place.
#pragma once
#include "server/assistant/tools.h"
#include "server/frame/http.h"

namespace ossel::assistant {
// `host` is what the chat route's tools reach beyond the notes; it outlives the server.
void register_routes(frame::router &r, tools::panel &host);
}  // namespace ossel::assistant
