/*
 * Serves GET /health with a JSON reply: a fixed ok flag, the vault root's path, whether that root
 * is a directory, and vault::count_notes().
 */
#include "server/api/health_routes.h"

#include "server/frame/app_paths.h"
#include "server/vault/walk.h"

namespace ossel::api {

namespace {
void health_route(const frame::request &, frame::response &res) {
  std::error_code ec;
  const auto &root = frame::vault_root();
  frame::ordered_json body;
  body["ok"] = true;
  body["vault_path"] = root.string();
  // The error code keeps a missing or unreadable root from throwing; the field is then simply
  // false.
  body["vault_exists"] = std::filesystem::is_directory(root, ec);
  body["note_count"] = vault::count_notes();
  frame::reply_json(res, body);
}
}  // namespace

void register_health_routes(frame::router &r) {
  r.get("/health", health_route);
}

}  // namespace ossel::api
