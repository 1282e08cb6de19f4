// Keeping private notes away from the model: activity lines that name a private note are dropped
// before any activity text is handed to a model.
#pragma once
#include <string>
#include <string_view>

namespace ossel::assistant {

// True when an activity line names a private note: its last "·" piece (of three or more), split
// once at "→", or the "(in <path>)" a completed task ends with.
bool names_private_note(std::string_view line);

// The activity text without the lines that name a private note, joined by line feeds.
std::string without_private_activity(std::string_view text);

}  // namespace ossel::assistant
