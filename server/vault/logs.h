// The notes the server keeps itself: the activity log, the day's chat log and the memory note.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "server/vault/clock.h"

namespace ossel::vault {

// "System", "System/ChatLog", "System/Activity".
std::string system_folder_name();
std::string chatlog_folder_name();
std::string activity_folder_name();

// Vault path of a day's chat log: System/ChatLog, else a root ChatLog folder, else the root.
std::string chatlog_path(std::string_view date);
std::string chatlog_path(const local_time &day = local_now());

// Vault path of a day's activity log: System/Activity, else a root Activity folder, else the root.
std::string activity_path(std::string_view date);
std::string activity_path(const local_time &day = local_now());

// Vault path of this device's own activity log of a day: the day's path with the device id
// before ".md" ("System/Activity/2026-05-24.<device id>.md"), so devices syncing one vault never
// write the same file.
std::string activity_device_path(std::string_view date);

// "2026-05-23 11:14 AM · note created · Research/Flow.md\n", or "" when event or details is blank.
std::string format_activity_line(std::string_view event, std::string_view details, const local_time &t);

// Appends one activity line for the moment `t`; blank event or details write nothing. Never throws.
void log_activity(std::string_view event, std::string_view details, const local_time &t = local_now()) noexcept;

// The day's activity log text: the shared file and every device's file of that day, lines merged
// in time order; or "" (missing, folder, unreadable). A date leaving the vault is BAD_PATH.
std::string load_activity_for_date(std::string_view date);
std::string load_activity_for_date(const local_time &day = local_now());

// Appends one chat turn ("you" or "ossel") to the day's chat log; anything else is ignored. Never throws.
void save_chat_turn(std::string_view role, std::string_view content, const local_time &t = local_now()) noexcept;

struct chat_turn {
  std::string role;  // "user" or "assistant"
  std::string content;
};

// The day's conversation in file order; empty when the log is missing or unreadable.
std::vector<chat_turn> load_chat_for_date(std::string_view date);
std::vector<chat_turn> load_chat_for_date(const local_time &day = local_now());

// The text a missing or blank memory note is seeded with.
std::string memory_seed();

// The memory note's text, or "" when missing or unreadable.
std::string read_memory();

// Adds "- <rule>" at the top of the Learned section and returns it; BAD_ARGUMENT "nothing to remember".
std::string append_memory(std::string_view text);

}  // namespace ossel::vault
