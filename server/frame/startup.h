// The server's command line.
#pragma once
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

}  // namespace ossel::frame
