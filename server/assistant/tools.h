// The tool catalogue the model is offered and the executor that runs its calls. Every outcome a
// tool foresees, refusals included, becomes the plain result text the model reads; only a
// tool_failure (or another exception) ends the model's reply.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "server/day/clock.h"
#include "server/frame/json_text.h"

namespace ossel::assistant::tools {

using frame::ordered_json;

// A call the executor cannot turn into a result (a missing or mistyped argument the tool needs).
struct tool_failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The choices of the reminder tools' `remind` argument, in the order offered.
inline constexpr const char *REMIND_CHOICES[] = {"at time", "5 min before", "15 min before", "30 min before",
                                                 "1 hour before"};

// The nineteen tool descriptors, exactly as sent with every model request.
const ordered_json &TOOLS();
// Entries 1 to 18 before the reminder extras (what TOOLS() is built from).
ordered_json _base_catalogue();
// Adds `length`, `remind`, `daily` to set_reminder and appends edit_reminder.
void _add_reminder_extras(ordered_json &catalogue);

// Runs one tool call (reminder extras, then attribution, then the catalogue) and returns its result text.
std::string execute(const std::string &name, const ordered_json &args);
// The reminder tools with their extras (set_reminder, edit_reminder); the rest go on to attribution.
std::string _execute_with_extensions(const std::string &name, const ordered_json &args);
// Puts the attribution line above non-empty content of append_to_note and create_note; then the catalogue.
std::string _execute_with_attribution(const std::string &name, const ordered_json &args);
// The plain catalogue; "Unknown tool: <name>" for anything else.
std::string _execute_base(const std::string &name, const ordered_json &args);

// The bridge through which tools and verbs reach reminders, tasks, PDF export and the interface.
// It keeps no state.
class _SidecarPanel {
 public:
  virtual ~_SidecarPanel() = default;
  // Stores, arms and logs a one-shot reminder; its status text.
  virtual std::string _do_reminder(day::local_dt when, std::string_view text);
  // Cancels matching reminders with their task lines; its status text.
  virtual std::string _do_cancel_reminder(std::string_view match, bool mark_all = false);
  // Checks off matching open tasks (today's daily when `path` is empty); its status text.
  virtual std::string _do_complete_task(std::string_view match, std::string_view path = "", bool mark_all = false);
  // Exports the note to System/Exports through the installed exporter; throws when none is.
  virtual void _do_export_pdf(std::string_view path);
  // The interface opens the note when it sees the tool line; nothing to do here.
  virtual void _on_graph_node_click(std::string_view path);
  // Delay 0 or less: runs `op` now, ignoring what it throws, and returns nothing. Otherwise runs
  // it once on a background thread after `delay_ms` and returns that timer's identifier.
  std::optional<std::uint64_t> after(long long delay_ms, std::function<void()> op);
};

// The bridge the base executor uses; a default one until set_panel is called.
void set_panel(_SidecarPanel *panel);
_SidecarPanel &panel();

// The PDF export the bridge runs (installed by the notes API at start-up); with none installed,
// export_pdf says so instead of pretending to export.
using pdf_exporter = std::function<void(std::string_view vault_path)>;
void set_pdf_exporter(pdf_exporter exporter);
bool has_pdf_exporter();

// Builds the catalogue and hands the bridge to the executor; called once before serving.
void install_tools();

// ---- argument readers shared by the tools ------------------------------------------------------

// A text argument; null or absent gives nothing, any other kind is a tool_failure.
std::optional<std::string> _arg_str(const ordered_json &args, const char *tool, const char *key);
// A boolean argument; null or absent gives nothing, any other kind is a tool_failure.
std::optional<bool> _arg_bool(const ordered_json &args, const char *tool, const char *key);

}  // namespace ossel::assistant::tools
