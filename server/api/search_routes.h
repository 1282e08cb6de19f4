// Listing, search and tag routes: /notes, /search, /search/tags, /tags, /folders, /folder.
#pragma once
#include "server/frame/http.h"

namespace ossel::api {
void register_search_routes(frame::router &r);
}  // namespace ossel::api
