/*
 * Registers every route group on one router at start-up. The PDF route keeps the exporter by
 * reference, so the exporter must outlive the router.
 */
#include "server/api/routes.h"

#include "server/api/health_routes.h"
#include "server/api/history_routes.h"
#include "server/api/media_routes.h"
#include "server/api/notes_routes.h"
#include "server/api/pdf_routes.h"
#include "server/api/search_routes.h"

namespace ossel::api {

void register_routes(frame::router &r, pdf::note_exporter &exporter) {
  register_health_routes(r);
  register_history_routes(r);
  register_media_routes(r);
  register_notes_routes(r);
  register_pdf_routes(r, exporter);
  register_search_routes(r);
}

}  // namespace ossel::api
