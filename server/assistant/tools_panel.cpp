// The panel bridge: the one object through which tools (and verbs) reach reminders, task lines,
// PDF export and the interface.
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "server/assistant/reminder_tools.h"
#include "server/assistant/tools.h"
#include "server/frame/log.h"
#include "server/vault/daily.h"

namespace ossel::assistant::tools {

namespace {

std::atomic<_SidecarPanel *> g_panel{nullptr};
std::atomic<std::uint64_t> g_next_timer{1};

std::mutex g_exporter_mutex;
pdf_exporter g_exporter;

}  // namespace

std::string _SidecarPanel::_do_reminder(day::local_dt when, std::string_view text) {
  return _do_reminder_now(when, text);
}

std::string _SidecarPanel::_do_cancel_reminder(std::string_view match, bool mark_all) {
  return _do_cancel_reminder_now(match, mark_all);
}

std::string _SidecarPanel::_do_complete_task(std::string_view match, std::string_view path, bool mark_all) {
  return vault::_do_complete_task(match, path, mark_all);
}

void _SidecarPanel::_do_export_pdf(std::string_view path) {
  pdf_exporter exporter;
  {
    std::lock_guard lock(g_exporter_mutex);
    exporter = g_exporter;
  }
  if (!exporter) throw std::runtime_error("PDF export is not available");
  exporter(path);
}

void _SidecarPanel::_on_graph_node_click(std::string_view) {}

std::optional<std::uint64_t> _SidecarPanel::after(long long delay_ms, std::function<void()> op) {
  if (delay_ms <= 0) {
    try {
      op();
    } catch (const std::exception &e) {
      frame::log_warning(std::string("panel operation failed: ") + e.what());
    }
    return std::nullopt;
  }
  const auto id = g_next_timer.fetch_add(1);
  std::thread([delay_ms, op = std::move(op)] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    try {
      op();
    } catch (...) {
      // A thread entry point: nothing may escape it.
      frame::log_warning("delayed panel operation failed");
    }
  }).detach();
  return id;
}

void set_panel(_SidecarPanel *p) { g_panel.store(p); }

_SidecarPanel &panel() {
  static _SidecarPanel fallback;
  _SidecarPanel *p = g_panel.load();
  return p ? *p : fallback;
}

void set_pdf_exporter(pdf_exporter exporter) {
  std::lock_guard lock(g_exporter_mutex);
  g_exporter = std::move(exporter);
}

bool has_pdf_exporter() {
  std::lock_guard lock(g_exporter_mutex);
  return static_cast<bool>(g_exporter);
}

}  // namespace ossel::assistant::tools
