// Where a note holds code: fenced blocks (``` or ~~~) and inline code spans. A "#" there is
// C, shell or markdown being quoted, never a tag.
#pragma once
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace ossel::vault {

// Byte ranges [begin, end) of the text's code, in text order and not overlapping. A fence that
// is never closed runs to the end of the text; a backtick run without its closing run is text.
std::vector<std::pair<std::size_t, std::size_t>> code_ranges(std::string_view text);

// Byte ranges [begin, end) of the inline code spans of one paragraph, backtick runs included;
// no fences are looked for (for text whose blocks the caller has already read).
std::vector<std::pair<std::size_t, std::size_t>> code_span_ranges(std::string_view paragraph);

// Answers "is this position inside code?" for positions asked in increasing order, working out
// the ranges only when first asked, and not at all for a text without backticks or "~~~".
class code_lookup {
 public:
  explicit code_lookup(std::string_view text) : _text(text) {}
  bool inside(std::size_t at);

 private:
  std::string_view _text;
  bool _ready = false;
  std::vector<std::pair<std::size_t, std::size_t>> _ranges;
  std::size_t _next = 0;  // first range that may still hold a later position
};

}  // namespace ossel::vault
