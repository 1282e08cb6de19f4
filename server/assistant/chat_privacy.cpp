/*
 * Drops activity log lines that name a private note. names_private_note splits a line at each
 * middle dot and checks only lines with three or more pieces, looking at the last one. That piece
 * is checked as a single path, as both sides of an arrow, or through a trailing "(in <path>)". A
 * path counts only when it ends in ".md" (any case) and vault::is_private holds for it.
 * without_private_activity applies this line by line and rejoins the kept lines.
 */
#include "server/assistant/chat_privacy.h"

#include <vector>

#include "server/frame/text.h"
#include "server/vault/notes.h"

namespace ossel::assistant {

namespace {

constexpr std::string_view DOT = "\u00b7";
constexpr std::string_view ARROW = "\u2192";

bool _private_path(std::string_view side) {
  side = frame::trim(side);
  return frame::ends_with_icase_ascii(side, ".md") && vault::is_private(side);
}

}  // namespace

bool names_private_note(std::string_view line) {
  std::vector<std::string_view> pieces;
  for (std::size_t from = 0;;) {
    const auto at = line.find(DOT, from);
    pieces.push_back(line.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + DOT.size();
  }
  if (pieces.size() < 3) return false;
  const std::string_view last = frame::trim(pieces.back());
  if (const auto arrow = last.find(ARROW); arrow != std::string_view::npos) {
    // A rename is dropped when either its old or its new path is private.
    if (_private_path(last.substr(0, arrow)) || _private_path(last.substr(arrow + ARROW.size()))) return true;
  } else if (_private_path(last)) {
    return true;
  }
  // A completed task carries the task's own words and ends with "(in <path>)": those words are
  // the private note's content.
  if (!last.empty() && last.back() == ')') {
    if (const auto in = last.rfind("(in "); in != std::string_view::npos)
      return _private_path(last.substr(in + 4, last.size() - in - 5));
  }
  return false;
}

std::string without_private_activity(std::string_view text) {
  std::string out;
  bool first = true;
  // The <= test also visits the empty piece after a final line feed, so "a\n" comes back as "a\n",
  // and empty text comes back empty.
  for (std::size_t from = 0; from <= text.size();) {
    auto nl = text.find('\n', from);
    if (nl == std::string_view::npos) nl = text.size();
    const auto line = text.substr(from, nl - from);
    if (!names_private_note(line)) {
      if (!first) out += '\n';
      out += line;
      first = false;
    }
    from = nl + 1;
  }
  return out;
}

}  // namespace ossel::assistant
