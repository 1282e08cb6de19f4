// Notes, folders and daily routes: read, save, delete, rename, privacy, folders, today's daily.
#pragma once
#include "server/frame/http.h"

namespace ossel::api {
void register_notes_routes(frame::router &r);
}  // namespace ossel::api
