/*
 * Serves backlinks: it reads the "path" query value, refuses a blank one with 400, checks it stays
 * inside the vault, and replies with the path as given and its backlinks as path and line objects
 * in find_backlinks order.
 */
#include "server/graph/backlinks.h"

#include "server/frame/text.h"
#include "server/graph/routes.h"
#include "server/vault/paths.h"

namespace ossel::graph {

void backlinks_route(const frame::request &req, frame::response &res) {
  const std::string path = frame::query_str(req, "path");
  if (frame::trim(path).empty()) throw frame::http_error(400, std::string("path must not be empty"));
  vault::abs_path(path);  // a path leaving the vault is refused (400) as it is
  frame::ordered_json links = frame::ordered_json::array();
  for (auto &b : find_backlinks(path)) links.push_back({{"path", std::move(b.path)}, {"line", std::move(b.line)}});
  frame::reply_json(res, frame::ordered_json{{"path", path}, {"backlinks", std::move(links)}});
}

}  // namespace ossel::graph
