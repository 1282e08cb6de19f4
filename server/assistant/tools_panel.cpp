// The panel: what tools (and verbs) reach beyond the notes.
#include <stdexcept>

#include "server/assistant/reminder_tools.h"
#include "server/assistant/tools.h"
#include "server/vault/daily.h"

namespace ossel::assistant::tools {

// Forwards unchanged to the reminder module; the method is virtual so a test panel can override it
// and answer without touching real reminders.
std::string panel::cancel_reminder(std::string_view match, bool mark_all) {
  return cancel_reminders_matching(match, mark_all);
}

std::string panel::complete_task(std::string_view match, std::string_view path, bool mark_all) {
  return vault::complete_task(match, path, mark_all);
}

std::string panel::export_pdf(std::string_view path) {
  // The default constructor argument leaves no exporter, and then this throws instead of returning
  // a status text.
  if (!_exporter) throw std::runtime_error("PDF export is not available");
  return _exporter->export_note(path);
}

}  // namespace ossel::assistant::tools
