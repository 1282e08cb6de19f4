// GET /reminders/events: the server-sent event stream of reminder events.
#pragma once
#include "server/frame/http_types.h"

#include <string>

#include "server/day/events.h"

namespace ossel::day {

// `data: {"kind": "fire", "rid": "…", …}` and two line feeds; non-ASCII as \u escapes.
std::string _event_frame(const reminder_event &e);

void reminder_events_route(const frame::request &req, frame::response &res);

}  // namespace ossel::day
