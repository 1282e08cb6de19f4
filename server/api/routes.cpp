#include "server/api/routes.h"

#include "server/api/health_routes.h"

namespace ossel::api {

void register_routes(frame::router &r) {
  register_health_routes(r);
}

}  // namespace ossel::api
