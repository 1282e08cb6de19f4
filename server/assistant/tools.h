// The tools the model may call: the catalogue it is offered and the executor that runs its calls,
// both read from one table (tools_table.h). Every outcome a tool foresees, refusals included,
// becomes the plain result text the model reads; only a tool_failure (or another exception) ends
// the model's reply.
#pragma once
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "server/day/clock.h"
#include "server/frame/json_text.h"
#include "server/pdf/exporter.h"

namespace ossel::assistant::tools {

using frame::ordered_json;

// A call the executor cannot turn into a result (a missing or mistyped argument the tool needs).
struct tool_failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The choices of the reminder tools' `remind` argument, in the order offered.
inline constexpr const char *REMIND_CHOICES[] = {"at time", "5 min before", "15 min before", "30 min before",
                                                 "1 hour before"};

// The tool descriptors, exactly as sent with every model request, in the table's order.
const ordered_json &TOOLS();

// What the tools reach beyond the notes: reminders, task lines, PDF export and the interface.
// Start-up makes one and hands it to the chat route's executor; tests make their own.
class panel {
 public:
  // Without an exporter, export_pdf says so instead of pretending to export.
  explicit panel(pdf::note_exporter *exporter = nullptr) : _exporter(exporter) {}
  virtual ~panel() = default;
  // Cancels matching reminders with their task lines; its status text.
  virtual std::string cancel_reminder(std::string_view match, bool mark_all = false);
  // Checks off matching open tasks (today's daily when `path` is empty); its status text.
  virtual std::string complete_task(std::string_view match, std::string_view path = "", bool mark_all = false);
  bool can_export_pdf() const { return _exporter != nullptr; }
  // Exports the note to System/Exports and returns the PDF's vault path; throws when it fails or
  // there is no exporter.
  virtual std::string export_pdf(std::string_view path);

 private:
  pdf::note_exporter *_exporter;
};

// Runs one tool call as its table row says and returns its result text; "Unknown tool: <name>"
// for a name the table does not hold.
std::string execute(const std::string &name, const ordered_json &args, panel &host);

// ---- argument readers shared by the tools ------------------------------------------------------

// A text argument; null or absent gives nothing, any other kind is a tool_failure.
std::optional<std::string> arg_str(const ordered_json &args, const char *tool, const char *key);
// A boolean argument; null or absent gives nothing, any other kind is a tool_failure.
std::optional<bool> arg_bool(const ordered_json &args, const char *tool, const char *key);
// A text argument without surrounding white space; empty when absent.
std::string trimmed(const std::optional<std::string> &s);

}  // namespace ossel::assistant::tools
