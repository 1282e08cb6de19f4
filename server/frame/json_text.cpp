#include "server/frame/json_text.h"

namespace ossel::frame {

std::string dump_ascii(const ordered_json &value, int indent) {
  return value.dump(indent, ' ', true, ordered_json::error_handler_t::replace);
}

std::string dump_line(const ordered_json &value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace ossel::frame
