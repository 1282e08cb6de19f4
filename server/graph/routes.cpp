#include "server/graph/routes.h"

namespace ossel::graph {

void register_routes(frame::router &r) { (void)r; }

}  // namespace ossel::graph
