// The panel: what tools (and verbs) reach beyond the notes.
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include "server/assistant/reminder_tools.h"
#include "server/assistant/tools.h"
#include "server/frame/log.h"
#include "server/vault/daily.h"

namespace ossel::assistant::tools {

static std::atomic<std::uint64_t> g_next_timer{1};

std::string panel::cancel_reminder(std::string_view match, bool mark_all) {
  return cancel_reminders_matching(match, mark_all);
}

std::string panel::complete_task(std::string_view match, std::string_view path, bool mark_all) {
  return vault::complete_task(match, path, mark_all);
}

void panel::export_pdf(std::string_view path) {
  if (!_exporter) throw std::runtime_error("PDF export is not available");
  _exporter(path);
}

void panel::open_note(std::string_view) {}

std::optional<std::uint64_t> panel::after(long long delay_ms, std::function<void()> op) {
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

}  // namespace ossel::assistant::tools
