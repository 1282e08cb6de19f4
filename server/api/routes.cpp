#include "server/api/routes.h"

#include "server/api/health_routes.h"
#include "server/api/history_routes.h"
#include "server/api/media_routes.h"
#include "server/api/notes_routes.h"
#include "server/api/pdf_export.h"
#include "server/api/privacy_routes.h"
#include "server/api/search_routes.h"
#include "server/assistant/tools.h"
#include "server/frame/app_paths.h"
#include "server/frame/atomic_file.h"
#include "server/frame/startup.h"

namespace ossel::api {

void register_routes(frame::router &r) {
  register_health_routes(r);
  register_history_routes(r);
  register_media_routes(r);
  register_notes_routes(r);
  register_pdf_routes(r);
  register_privacy_routes(r);
  register_search_routes(r);
  // The assistant's export_pdf tool prints notes exactly as the export route does.
  assistant::tools::set_pdf_exporter([](std::string_view path) { export_note_pdf(path); });
  // Half-written temporary files of a crashed run are swept before anything reads the folders.
  frame::add_startup_hook(frame::HOOK_SWEEP, "sweep temporary files", [] {
    frame::sweep_temp_files(frame::vault_root());
    frame::sweep_temp_files(frame::data_dir());
  });
}

}  // namespace ossel::api
