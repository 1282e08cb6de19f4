// Provider settings routes, the hosted-service account routes and the local model list.
#pragma once
#include "server/frame/http.h"

namespace ossel::assistant {

// GET/POST /settings, /rivizoz/*, GET /models/local.
void register_provider_routes(frame::router &r);

// The GET /settings object, read afresh.
frame::ordered_json settings_reply();

}  // namespace ossel::assistant
