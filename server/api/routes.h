// Routes of this subsystem, registered in one place.
#pragma once
#include "server/frame/http.h"
#include "server/pdf/exporter.h"

namespace ossel::api {
// The export route prints through `exporter`.
void register_routes(frame::router &r, pdf::note_exporter &exporter);
}  // namespace ossel::api
