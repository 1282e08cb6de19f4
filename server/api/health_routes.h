/*
 * Declares the function that adds GET /health to a router.
 */
#pragma once
#include "server/frame/http.h"

namespace ossel::api {
void register_health_routes(frame::router &r);
}  // namespace ossel::api
