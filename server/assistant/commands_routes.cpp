/*
 * Serves GET /commands with each entry of commands::list_all(), in list order, as a name and
 * description pair inside an object under "commands".
 */
#include "server/assistant/commands_routes.h"

#include "server/assistant/commands.h"

namespace ossel::assistant {

namespace {
void list_commands_route(const frame::request &, frame::response &res) {
  frame::ordered_json list = frame::ordered_json::array();
  for (const auto &c : commands::list_all()) list.push_back({{"name", c.name}, {"description", c.description}});
  frame::reply_json(res, frame::ordered_json{{"commands", list}});
}
}  // namespace

void register_commands_routes(frame::router &r) {
  r.get("/commands", list_commands_route);
}

}  // namespace ossel::assistant
