#include "server/api/pdf_routes.h"

namespace ossel::api {

void register_pdf_routes(frame::router &r, pdf::note_exporter &exporter) {
  // Refusals and failures are export_errors, answered by their kind.
  r.post("/note/export-pdf", [&exporter](const frame::request &req, frame::response &res) {
    frame::reply_json(res, frame::ordered_json{{"ok", true}, {"path", exporter.export_note(frame::query_str(req, "path"))}});
  });
}

}  // namespace ossel::api
