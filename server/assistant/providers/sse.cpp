/*
 * Splits streamed bytes into lines and reads server-sent event lines from them. line_splitter
 * keeps an unfinished line in _pending between pieces and remembers in _after_cr that the last
 * ending was a CR, so a CR LF split across two pieces ends only one line. sse_parser feeds its own
 * splitter and stops it at "[DONE]".
 */
#include "server/assistant/providers/sse.h"

#include "server/frame/text.h"

namespace ossel::assistant::providers {

bool line_splitter::feed(std::string_view bytes, const line_sink &on_line) {
  if (_stopped) return false;
  std::size_t start = 0;
  for (std::size_t i = bytes.find_first_of("\r\n"); i != std::string_view::npos;
       i = bytes.find_first_of("\r\n", i + 1)) {
    const char c = bytes[i];
    if (i > start) _after_cr = false;
    // Pieces "a\r" and "\nb\n" give the lines "a" and "b", with no empty line between them.
    if (c == '\n' && _after_cr && i == start) {
      // The LF of a CR LF whose CR ended the previous line.
      _after_cr = false;
      start = i + 1;
      continue;
    }
    _after_cr = c == '\r';
    std::string_view line = bytes.substr(start, i - start);
    bool go;
    if (_pending.empty()) {
      go = on_line(line);
    } else {
      _pending.append(line);
      std::string whole;
      whole.swap(_pending);
      go = on_line(whole);
    }
    start = i + 1;
    if (!go) {
      _stopped = true;
      return false;
    }
  }
  // Text after the last ending means the next LF is a real line ending.
  if (start < bytes.size()) _after_cr = false;
  _pending.append(bytes.substr(start));
  return true;
}

bool line_splitter::finish(const line_sink &on_line) {
  // After a stop nothing more is handed on; the result tells whether on_line asked to stop.
  if (_stopped || _pending.empty()) return !_stopped;
  std::string last;
  last.swap(_pending);
  if (!on_line(last)) _stopped = true;
  return !_stopped;
}

sse_line parse_sse_line(std::string_view line, frame::ordered_json &out) {
  if (line.empty() || line.front() == ':') return sse_line::SKIP;
  // Lines without a data: prefix, such as "event: x", are still tried as JSON and skipped when
  // parsing fails.
  if (line.substr(0, 5) == "data:") line = frame::trim(line.substr(5));
  if (line == "[DONE]") return sse_line::DONE;
  out = frame::ordered_json::parse(line.begin(), line.end(), nullptr, false);
  return out.is_discarded() ? sse_line::SKIP : sse_line::OBJECT;
}

bool sse_parser::_line(std::string_view line) {
  frame::ordered_json v;
  switch (parse_sse_line(line, v)) {
    case sse_line::DONE:
      _done = true;
      return false;
    case sse_line::OBJECT:
      _on_value(v);
      return true;
    case sse_line::SKIP:
      return true;
  }
  return true;
}

bool sse_parser::feed(std::string_view bytes) {
  if (_done) return false;
  return _lines.feed(bytes, [this](std::string_view l) { return _line(l); });
}

void sse_parser::finish() {
  if (!_done) _lines.finish([this](std::string_view l) { return _line(l); });
}

}  // namespace ossel::assistant::providers
