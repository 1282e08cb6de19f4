// The two system messages in front of every conversation. The static prefix comes first and only
// changes with the memory note or the folder set, so services with prompt caching can reuse it;
// everything that changes per turn is in the dynamic prefix, each part bounded.
#include <chrono>
#include <cstdio>
#include <exception>

#include "server/assistant/chat.h"
#include "server/assistant/chat_privacy.h"
#include "server/assistant/settings.h"
#include "server/day/parse.h"
#include "server/day/timeline.h"
#include "server/frame/text.h"
#include "server/vault/daily.h"
#include "server/vault/listing.h"
#include "server/vault/logs.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"
#include "server/vault/scanner.h"

namespace ossel::assistant::chat {

namespace chr = std::chrono;

namespace {

// Indexed by the weekday's C encoding, where 0 is Sunday.
constexpr const char *WEEKDAYS[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char *MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Added to every dynamic prefix directly, since a constant cannot fail.
constexpr const char *TOOL_DISCIPLINE =
    "IMPORTANT \u2014 TOOL CALL DISCIPLINE: when the user asks to set, schedule, cancel, or change a reminder, or to "
    "check off a task, you MUST invoke the corresponding tool (set_reminder, cancel_reminder, complete_task). Never "
    "respond with 'Done', 'Scheduled', 'Set' or similar without actually calling the tool \u2014 the response is "
    "meaningless to the user without the side effect.";

// Parts joined by one blank line; empty parts left out.
void _add_part(std::string &out, const std::string &part) {
  // Joining "A", "" and "B" gives "A\n\nB".
  if (part.empty()) return;
  if (!out.empty()) out += "\n\n";
  out += part;
}

// A part whose source fails is left out; the request goes on.
template <typename F>
std::string _part_or_nothing(F &&build) {
  // Only std::exception is caught; anything else thrown still ends the request.
  try {
    return build();
  } catch (const std::exception &) {
    return {};
  }
}

std::string _agenda_line(const day::TimelineItem &item) {
  // A reminder is marked with an alarm clock and any other item with a ballot box; the clock time
  // and two spaces go in front of the text only when the item has one.
  std::string line = std::string("  - ") + (item.kind == "reminder" ? "\u23f0" : "\u2610") + " ";
  if (item.when) line += day::fmt_clock(*item.when) + "  ";
  return line + item.text;
}

}  // namespace

// ---- static prefix ---------------------------------------------------------------------------

std::string build_static_prefix() {
  // The system prompt always leads; the memory and folder parts follow only when they are
  // non-empty.
  std::string out = SYSTEM_PROMPT;
  _add_part(out, _part_or_nothing([] {
              const std::string memory(frame::trim(vault::read_memory()));
              if (memory.empty()) return std::string();
              return "PERSISTENT INSTRUCTIONS (from the user's dudozez.md memory \u2014 always follow these):\n" +
                     memory;
            }));
  _add_part(out, _part_or_nothing([] {
              const auto folders = vault::list_folders();
              if (folders.empty()) return std::string();
              std::string part =
                  "Notes folders (place new notes in the most appropriate one; create the path accordingly):";
              for (const auto &f : folders) part += "\n- " + f;
              return part;
            }));
  return out;
}

// ---- dynamic prefix --------------------------------------------------------------------------

std::string date_line(day::local_dt now) {
  const auto t = day::to_vault_time(now);
  const unsigned wd = chr::weekday(day::date_of(now)).c_encoding();
  // Hour 0 gives 12 AM, hour 12 gives 12 PM and hour 13 gives 1 PM.
  const int h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  // "hh:mm AM mm/dd/yyyy" is 19 characters, well inside the buffer.
  char when[32];
  std::snprintf(when, sizeof when, "%02d:%02d %s %02d/%02d/%04d", h12, t.minute, t.hour < 12 ? "AM" : "PM", t.month,
                t.day, t.year);
  return std::string("Current date/time: ") + WEEKDAYS[wd] + ", " + when + " (so \"today\" / \"the daily\" = '" +
         vault::daily_path(t) + "').";
}

std::string model_line() {
  const std::string provider = settings::provider();
  // Any provider value other than the API and local ones is described as the hosted service.
  if (provider == settings::PROVIDER_API)
    return settings::api_model() + " (via OpenRouter at " + settings::api_base() + ")";
  if (provider == settings::PROVIDER_LOCAL)
    return settings::local_model() + " (local via Ollama at " + settings::ollama_url() + ")";
  // The hosted service picks its model itself.
  return "chosen by the OSSEL hosted service (at " + settings::rivizoz_base() + ")";
}

std::string self_description() { return SELF_DESCRIPTION_HEAD + model_line() + SELF_DESCRIPTION_TAIL; }

std::string cut_activity(std::string text) {
  const std::size_t n = frame::utf8_length(text);
  // Lengths are counted in UTF-8 code points, and utf8_offset turns a code-point count into a byte
  // offset, so no character is split. For example, 2500 code points lose their first 500.
  if (n <= ACTIVITY_MAX_CHARS) return text;
  text.erase(0, frame::utf8_offset(text, n - ACTIVITY_MAX_CHARS));
  // Start at a full line unless the cut already fell right before one.
  if (const auto nl = text.find('\n'); nl != std::string::npos && nl != 0) text.erase(0, nl + 1);
  return text;
}

std::string activity_section(day::local_dt now) {
  const std::string log = vault::load_activity_for_date(day::to_vault_time(now));
  // Private lines are dropped before the trim and the cut, so the cut measures only text the model
  // may see.
  std::string text(frame::trim(without_private_activity(log)));
  text = cut_activity(std::move(text));
  if (text.empty()) return {};
  return "TODAY'S ACTIVITY LOG (recent events \u2014 notes created/renamed/moved/deleted, reminders "
         "set/fired/canceled, tasks completed; reference these naturally when relevant):\n" +
         text;
}

std::string agenda_section(day::local_dt now) {
  const auto today = day::date_of(now);
  // Fourteen days are built, but only today and the next seven are used; rows after that are
  // ignored.
  const auto rows = day::build_timeline(now, 14);
  std::vector<std::string> today_lines, upcoming;
  for (const auto &row : rows) {
    if (row.date == today) {
      // Today's reminders are listed before its open tasks, whatever their order in the row.
      for (const auto &item : row.items)
        if (item.kind == "reminder") today_lines.push_back(_agenda_line(item));
      for (const auto &item : row.items)
        if (item.kind == "task_open") today_lines.push_back(_agenda_line(item));
    } else if (row.date > today && row.date <= today + chr::days(7)) {
      for (const auto &item : row.items) {
        // Upcoming days show only reminders with a time; their tasks and untimed reminders are
        // left out.
        if (item.kind != "reminder" || !item.when) continue;
        const chr::year_month_day ymd(day::date_of(*item.when));
        // Month numbers run from 1 to 12, so 1 is subtracted to index MONTHS.
        upcoming.push_back("  - " + day::fmt_weekday(*item.when) + " " + MONTHS[unsigned(ymd.month()) - 1] + " " +
                           std::to_string(unsigned(ymd.day())) + "  " + day::fmt_clock(*item.when) + "  " +
                           item.text);
      }
    }
  }
  std::string out =
      "TODAY'S AGENDA (live state \u2014 read these to answer 'what's scheduled' / 'what's on the agenda' / 'what's "
      "happening today'; DO NOT say 'nothing scheduled' if anything is listed here):";
  // The today heading is always there; an empty day gets a placeholder line rather than no
  // section.
  if (today_lines.empty()) out += "\n  (no scheduled reminders or open tasks for today)";
  for (const auto &l : today_lines) out += "\n" + l;
  if (!upcoming.empty()) {
    out += "\n\nUPCOMING (next 7 days):";
    for (const auto &l : upcoming) out += "\n" + l;
  }
  return out;
}

std::string active_note_section(const std::optional<std::string> &path) {
  // A missing path or a note that no longer exists gives nothing.
  if (!path || !vault::exists(*path)) return {};
  std::string out = "OSSEL ACTIVE NOTE VIEW: " + *path;
  // A private note is named, never shown.
  if (vault::is_private(*path)) return out;
  const std::string content = vault::read_note(*path);
  out += "\n\n";
  // A note over 6000 code points is cut at that count and ends with a truncation marker.
  if (frame::utf8_length(content) > ACTIVE_NOTE_MAX_CHARS)
    out += frame::utf8_prefix(content, ACTIVE_NOTE_MAX_CHARS) + "\n\u2026(truncated)";
  else
    out += content;
  return out;
}

std::string build_dynamic_prefix(const std::optional<std::string> &active_note_path, day::local_dt now) {
  std::string out;
  _add_part(out, _part_or_nothing([&] { return date_line(now); }));
  _add_part(out, _part_or_nothing([&] { return self_description(); }));
  _add_part(out, _part_or_nothing([&] { return activity_section(now); }));
  _add_part(out, _part_or_nothing([&] {
              // The active note path is passed on here too; the header says this part refreshes
              // the snapshots of the notes it offers.
              return vault::recent_changes_section(active_note_path, day::to_vault_time(now));
            }));
  _add_part(out, _part_or_nothing([&] { return agenda_section(now); }));
  _add_part(out, TOOL_DISCIPLINE);
  _add_part(out, _part_or_nothing([&] { return active_note_section(active_note_path); }));
  return out;
}

// ---- conversation ----------------------------------------------------------------------------

std::vector<ChatMessage> recent_history(const std::vector<ChatMessage> &messages) {
  std::size_t keep = 0, chars = 0;
  // Walks from the newest message, summing code points. With newest lengths of 10000, 10000 and
  // 5000, the total reaches 25000 on the third, so two are kept.
  for (auto it = messages.rbegin(); it != messages.rend() && keep < HISTORY_MAX_MESSAGES; ++it) {
    chars += frame::utf8_length(it->content);
    // The keep > 0 test always keeps the newest message, even one of 30000 characters.
    if (keep > 0 && chars > HISTORY_MAX_CHARS) break;
    ++keep;
  }
  // The kept messages are the tail of the input, so they stay oldest first.
  return {messages.end() - static_cast<std::ptrdiff_t>(keep), messages.end()};
}

ordered_json conversation_messages(const std::vector<ChatMessage> &messages) {
  ordered_json out = ordered_json::array();
  for (const auto &m : messages) {
    // Images are sent only on user messages; those on any other role are dropped.
    if (m.role == "user" && !m.images.empty()) {
      ordered_json blocks = ordered_json::array();
      // An empty text gives no text block, so an image-only message has image blocks alone.
      if (!m.content.empty()) blocks.push_back({{"type", "text"}, {"text", m.content}});
      for (const auto &img : m.images) blocks.push_back({{"type", "image_url"}, {"image_url", {{"url", img}}}});
      out.push_back({{"role", m.role}, {"content", std::move(blocks)}});
    } else {
      out.push_back({{"role", m.role}, {"content", m.content}});
    }
  }
  return out;
}

}  // namespace ossel::assistant::chat
