#include "server/day/routes.h"

namespace ossel::day {

void register_routes(frame::router &r) { (void)r; }

}  // namespace ossel::day
