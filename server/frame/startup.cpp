/*
 * Turns the process arguments into a command_line: help flags set a bool, a port comes from the
 * next argument or from after "--port=", and the first unknown or malformed argument stops parsing
 * with a message in `error`.
 */
#include "server/frame/startup.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace ossel::frame {

namespace {

// Accepts only a whole decimal string in 0..65535. strtol skips leading spaces, so the first-byte
// check rejects " 80". Trailing text leaves `end` short of the terminator, so "80x" fails. errno
// is cleared first because strtol only sets it on overflow.
bool _parse_port(const std::string &s, int &out) {
  if (s.empty()) return false;
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE || v < 0 || v > 65535 || std::isspace(static_cast<unsigned char>(s[0])))
    return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

const char *usage_text() {
  return "usage: ossel-sidecar [-h] [--port N]\n"
         "\n"
         "The local server of ossel: serves the vault, the assistant and reminders on 127.0.0.1.\n"
         "\n"
         "options:\n"
         "  -h, --help  show this help and exit\n"
         "  --port N    port to listen on (default 0: the system picks a free port)\n";
}

std::optional<command_line> parse_command_line(int argc, const char *const *argv, std::string &error) {
  command_line cl;
  // A later --port overrides an earlier one, and -h does not stop the loop, so a bad argument
  // after it still fails.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      cl.help = true;
    } else if (a == "--port") {
      if (i + 1 >= argc) {
        error = "argument --port: expected one argument";
        return std::nullopt;
      }
      const std::string v = argv[++i];
      if (!_parse_port(v, cl.port)) {
        error = "argument --port: invalid int value: '" + v + "'";
        return std::nullopt;
      }
    } else if (a.rfind("--port=", 0) == 0) {
      // Seven is the length of "--port=". A bare "--port=" leaves an empty value, which
      // _parse_port refuses.
      const std::string v = a.substr(7);
      if (!_parse_port(v, cl.port)) {
        error = "argument --port: invalid int value: '" + v + "'";
        return std::nullopt;
      }
    } else {
      error = "unrecognized arguments: " + a;
      return std::nullopt;
    }
  }
  return cl;
}

}  // namespace ossel::frame
