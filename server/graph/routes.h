// Routes of this subsystem, registered in one place.
#pragma once
#include "server/frame/http.h"

namespace ossel::graph {
void register_routes(frame::router &r);

// GET /note/backlinks?path=P: the notes linking to P, each with its line around the link.
void backlinks_route(const frame::request &req, frame::response &res);
}  // namespace ossel::graph
