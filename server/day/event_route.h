// GET /reminders/events: the server-sent event stream of reminder events.
#pragma once
#include <httplib.h>

#include <string>

#include "server/day/events.h"

namespace ossel::day {

void reminder_events_route(const httplib::Request &req, httplib::Response &res);

}  // namespace ossel::day
