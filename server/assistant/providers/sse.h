// Reading streamed replies: lines ended by LF, CR LF or CR, server-sent events in the
// chat-completions form, and newline-delimited JSON.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "server/frame/json_text.h"

namespace ossel::assistant::providers {

// Cuts a byte stream into lines, whatever piece boundaries the network gives (a CR at the end of
// one piece and an LF at the start of the next end one line).
class line_splitter {
 public:
  // Receives one line without its ending; returning false stops the stream.
  using line_sink = std::function<bool(std::string_view)>;
  // Returns false once `on_line` has asked to stop; later input is then ignored.
  bool feed(std::string_view bytes, const line_sink &on_line);
  // Hands on a last line that had no ending.
  bool finish(const line_sink &on_line);

 private:
  std::string _pending;
  bool _after_cr = false;
  bool _stopped = false;
};

enum class sse_line { SKIP, OBJECT, DONE };

// One line of a server-sent event stream: empty lines and ":" comments are skipped; a "data:"
// prefix and the blanks around the rest are removed; "[DONE]" ends the stream; anything else is
// tried as JSON and skipped when it is not valid.
sse_line parse_sse_line(std::string_view line, frame::ordered_json &out);

// Feeds bytes through a line splitter and hands each JSON value on until "[DONE]".
class sse_parser {
 public:
  using value_sink = std::function<void(const frame::ordered_json &)>;
  explicit sse_parser(value_sink on_value) : _on_value(std::move(on_value)) {}
  // False once "[DONE]" was read: the rest of the body is not wanted.
  bool feed(std::string_view bytes);
  void finish();
  bool done() const { return _done; }

 private:
  bool _line(std::string_view line);
  line_splitter _lines;
  value_sink _on_value;
  bool _done = false;
};

}  // namespace ossel::assistant::providers
