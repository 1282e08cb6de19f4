/*
 * Handles the note view's privacy switch: the route checks the value and the note, then reads,
 * rewrites and writes the note under its file lock, with _with_privacy producing the new text.
 * Control-character refusals anywhere in the route answer 400 through the wrapper it is registered
 * with.
 */
#include "server/api/privacy_routes.h"

#include <vector>

#include "server/api/path_refusal.h"
#include "server/frame/file_lock.h"
#include "server/frame/pattern.h"
#include "server/frame/text.h"
#include "server/vault/front_matter.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"

namespace ossel::api {

namespace {

using frame::http_error;
using frame::ordered_json;

void privacy_route(const httplib::Request &req, httplib::Response &res) {
  frame::query_reader q(req);
  const std::string path = q.str("path");
  const std::string value = q.str("value");
  q.done();
  // Only the two exact lower-case values pass; "Locked" is refused with 400.
  if (value != "locked" && value != "sharable") throw http_error(400, std::string("value must be 'locked' or 'sharable'"));
  if (!vault::exists(path)) throw http_error(404, "note not found: " + path);
  // Read, change and write under the note's lock so no other writer's change is lost.
  frame::file_lock lock(vault::_abs(path));
  const std::string text = vault::read_note(path);
  vault::write_note(path, _with_privacy(text, value));
  frame::reply_json(res, ordered_json{{"path", path}, {"privacy", value}});
}

}  // namespace

std::string _with_privacy(std::string_view text, std::string_view value) {
  // Front matter holds the note's header keys: the line goes into it, never above it.
  if (auto written = vault::with_front_matter_key(text, "privacy", value)) return std::move(*written);
  const std::string line = "privacy : " + std::string(value);
  // Replaces only a line that already holds one of the two values, with spaces or tabs around the
  // colon: "privacy:locked" becomes "privacy : sharable"; a line with another value is not
  // matched.
  static const frame::pattern existing(R"(^privacy[^\S\n]*:[^\S\n]*(?:locked|sharable) *$)", "m");
  if (auto m = existing.search(text)) {
    std::string out(text.substr(0, m->begin()));
    out += line;
    out.append(text.substr(m->end()));
    return out;
  }
  static const frame::pattern meta(R"(\w+ *: *.)");
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // The header is the run of leading non-blank lines shaped like "key : value", such as "tags :
  // work"; an empty note becomes "privacy : locked" followed by a newline.
  std::size_t at = 0;
  while (at < lines.size() && !frame::trim(lines[at]).empty() && meta.prefix_match(lines[at])) ++at;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out.append(lines[i]);
  }
  return out;
}

void register_privacy_routes(frame::router &r) {
  r.post("/note/privacy", refusing_control_characters(privacy_route));
}

}  // namespace ossel::api
