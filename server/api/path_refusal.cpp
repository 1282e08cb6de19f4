/*
 * Turns the vault's control-character refusals into HTTP 400 answers: one wrapper catches the
 * refusal thrown anywhere inside a route, and one check refuses a path before it reaches the
 * operating system.
 */
#include "server/api/path_refusal.h"

#include <string>
#include <utility>

#include "server/vault/paths.h"

namespace ossel::api {

frame::handler refusing_control_characters(frame::handler h) {
  return [h = std::move(h)](const httplib::Request &req, httplib::Response &res) {
    try {
      h(req, res);
    } catch (const vault::control_character_error &e) {
      throw frame::http_error(400, std::string(e.what()));
    }
  };
}

void refuse_control_characters(std::string_view path) {
  if (vault::_has_control(path))
    throw frame::http_error(400, "control character in path: " + vault::quoted(path));
}

}  // namespace ossel::api
