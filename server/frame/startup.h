// Command line and start-up hooks of the server.
#pragma once
#include <functional>
#include <optional>
#include <string>

namespace ossel::frame {

struct command_line {
  int port = 0;
  bool help = false;
};

// Parses `--port N`, `--port=N`, `-h`, `--help`; nullopt with `error` set on anything else.
std::optional<command_line> parse_command_line(int argc, const char *const *argv, std::string &error);

const char *usage_text();

// Hooks run in order of `rank` (then registration) before the first request is answered.
enum hook_rank { HOOK_SWEEP = 5, HOOK_DISPATCHER = 10, HOOK_REMINDERS = 20, HOOK_ACCOUNT = 30 };
void add_startup_hook(int rank, std::string name, std::function<void()> fn);
// Runs every hook to completion; an escaping error propagates to the caller.
void run_startup_hooks();

}  // namespace ossel::frame
