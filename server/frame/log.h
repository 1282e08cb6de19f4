// Warnings and errors only, one line each on the error stream.
#pragma once
#include <string>

namespace ossel::frame {
void log_warning(const std::string &text);
void log_error(const std::string &text);
}  // namespace ossel::frame
