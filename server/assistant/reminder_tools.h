// The reminder and task tools (set_reminder, edit_reminder, cancel_reminder, complete_task) and
// the bridge's reminder operations behind them.
#pragma once
#include <string>
#include <string_view>

#include "server/day/clock.h"
#include "server/frame/json_text.h"

namespace ossel::assistant::tools {

std::string set_reminder_tool(const frame::ordered_json &args);
std::string edit_reminder_tool(const frame::ordered_json &args);
std::string cancel_reminder_tool(const frame::ordered_json &args);
std::string complete_task_tool(const frame::ordered_json &args);

// "  • call mom  (at Tue 6:00 PM)".
std::string _candidate_line(std::string_view text, day::local_dt at);

// The bridge operations (the panel forwards to these).
std::string _do_reminder_now(day::local_dt when, std::string_view text);
std::string _do_cancel_reminder_now(std::string_view match, bool mark_all);

}  // namespace ossel::assistant::tools
