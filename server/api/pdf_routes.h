// The note export route: prints one note to PDF through the exporter handed over at start-up.
#pragma once
#include "server/frame/http.h"
#include "server/pdf/exporter.h"

namespace ossel::api {

void register_pdf_routes(frame::router &r, pdf::note_exporter &exporter);

}  // namespace ossel::api
