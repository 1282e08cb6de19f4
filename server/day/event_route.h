// GET /reminders/events: the server-sent event stream of reminder events.
#pragma once
#include "server/frame/http_types.h"

namespace ossel::day {

void reminder_events_route(const frame::request &req, frame::response &res);

}  // namespace ossel::day
