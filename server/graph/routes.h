// Routes of this subsystem, registered in one place.
#pragma once
#include "server/frame/http.h"

namespace ossel::graph {
void register_routes(frame::router &r);

// Starts building the graph view's reply in the background, at a low priority, so the first
// GET /graph after a start finds it ready and later builds read only the notes that changed.
// Stopped and joined when the program ends; later calls do nothing.
void warm_in_background();

// GET /note/backlinks?path=P: the notes linking to P, each with its line around the link.
void backlinks_route(const frame::request &req, frame::response &res);
}  // namespace ossel::graph
