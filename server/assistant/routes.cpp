/*
 * Registers this subsystem's routes on one router: provider routes, then command routes, then the
 * chat routes, which alone receive the panel host.
 */
#include "server/assistant/routes.h"

#include "server/assistant/chat.h"
#include "server/assistant/commands_routes.h"
#include "server/assistant/provider_routes.h"
#include "server/assistant/tools.h"

namespace ossel::assistant {

void register_routes(frame::router &r, tools::panel &host) {
  register_provider_routes(r);
  register_commands_routes(r);
  chat::register_chat_routes(r, host);
}

}  // namespace ossel::assistant
