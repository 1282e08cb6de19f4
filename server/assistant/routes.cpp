#include "server/assistant/routes.h"

#include "server/assistant/chat.h"
#include "server/assistant/commands_routes.h"
#include "server/assistant/provider_routes.h"
#include "server/assistant/tools.h"

namespace ossel::assistant {

void register_routes(frame::router &r) {
  register_provider_routes(r);
  register_commands_routes(r);
  // The catalogue and the panel bridge are in place before the first chat request.
  tools::install_tools();
  chat::register_chat_routes(r);
}

}  // namespace ossel::assistant
