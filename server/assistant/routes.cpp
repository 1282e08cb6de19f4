#include "server/assistant/routes.h"

#include "server/assistant/commands_routes.h"
#include "server/assistant/provider_routes.h"

namespace ossel::assistant {

void register_routes(frame::router &r) {
  register_provider_routes(r);
  register_commands_routes(r);
}

}  // namespace ossel::assistant
