// The reminder and task tools (set_reminder, edit_reminder, cancel_reminder, complete_task) and
// the panel's reminder operation behind them.
#pragma once
#include <string>
#include <string_view>

#include "server/day/clock.h"
#include "server/frame/json_text.h"

namespace ossel::assistant::tools {

std::string set_reminder_tool(const frame::ordered_json &args);
std::string edit_reminder_tool(const frame::ordered_json &args);
class panel;
std::string cancel_reminder_tool(const frame::ordered_json &args, panel &host);
std::string complete_task_tool(const frame::ordered_json &args, panel &host);

// Cancels every reminder whose text matches (one unless `mark_all`) with its task lines; the
// status text the panel reports.
std::string cancel_reminders_matching(std::string_view match, bool mark_all);

}  // namespace ossel::assistant::tools
