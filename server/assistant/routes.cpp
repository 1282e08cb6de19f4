#include "server/assistant/routes.h"

namespace ossel::assistant {

void register_routes(frame::router &r) { (void)r; }

}  // namespace ossel::assistant
