// Routes of this subsystem, registered in one place.
#pragma once
#include "server/frame/http.h"

namespace ossel::api {
void register_routes(frame::router &r);
}  // namespace ossel::api
