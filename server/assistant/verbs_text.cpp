/*
 * Implements the code-point-aware text helpers. Each one walks a string by UTF-8 code points:
 * frame::utf8_next moves a byte index forward past one code point, and _prev_start steps back to
 * the start of the previous one. Because of this, stripping, collapsing white space and word tests
 * never split a multibyte sequence. A word character is an underscore or anything frame::is_alnum
 * accepts.
 */
#include "server/assistant/verbs_text.h"

#include "server/frame/text.h"

namespace ossel::assistant::verb_text {

namespace {

bool _is_word_cp(char32_t cp) { return cp == U'_' || frame::is_alnum(cp); }

// Start of the code point that ends at byte `i` (exclusive).
std::size_t _prev_start(std::string_view s, std::size_t i) {
  // The caller must pass i > 0. Bytes of the form 10xxxxxx are continuation bytes, so the loop
  // backs over them to the lead byte. For a two-byte code point at bytes 3–4, i = 5 gives p = 4, a
  // continuation byte, then 3.
  std::size_t p = i - 1;
  while (p > 0 && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) --p;
  return p;
}

}  // namespace

std::string collapse_spaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  bool in_space = false;
  while (i < s.size()) {
    const std::size_t at = i;
    const char32_t cp = frame::utf8_next(s, i);
    if (frame::is_space(cp)) {
      // Only the first space of a run emits a blank, and any space code point becomes an ASCII
      // blank. Leading and trailing runs stay as one blank; nothing is trimmed.
      if (!in_space) out += ' ';
      in_space = true;
    } else {
      out.append(s.substr(at, i - at));
      in_space = false;
    }
  }
  return out;
}

std::string_view strip_chars(std::string_view s, std::u32string_view set, bool left, bool right) {
  if (left) {
    std::size_t i = 0;
    while (i < s.size()) {
      std::size_t next = i;
      // utf8_next advances `next` by one code point, and `i` only takes that value when the code
      // point is in the set, so the removed prefix ends on a boundary.
      if (set.find(frame::utf8_next(s, next)) == std::u32string_view::npos) break;
      i = next;
    }
    s.remove_prefix(i);
  }
  if (right) {
    while (!s.empty()) {
      const std::size_t p = _prev_start(s, s.size());
      std::size_t q = p;
      if (set.find(frame::utf8_next(s, q)) == std::u32string_view::npos) break;
      // The whole last code point goes at once, so a three-byte dash is never cut in half.
      s.remove_suffix(s.size() - p);
    }
  }
  return s;
}

bool word_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return false;
  return _is_word_cp(frame::utf8_next(s, i));
}

bool word_before(std::string_view s, std::size_t i) {
  // i == s.size() is allowed, and then the last code point is tested.
  if (i == 0 || i > s.size()) return false;
  std::size_t p = _prev_start(s, i);
  return _is_word_cp(frame::utf8_next(s, p));
}

std::size_t space_run(std::string_view s, std::size_t i) {
  std::size_t j = i;
  while (j < s.size()) {
    std::size_t next = j;
    if (!frame::is_space(frame::utf8_next(s, next))) break;
    j = next;
  }
  return j - i;
}

std::size_t ends_with_word(std::string_view s, std::string_view word) {
  // The text must be strictly longer than the word, so a byte can stand before it. word_before
  // then rejects a match that is only the tail of a longer word, such as "reset" against "set".
  if (s.size() <= word.size() || !frame::ends_with_icase_ascii(s, word)) return std::string_view::npos;
  std::size_t at = s.size() - word.size();
  if (word_before(s, at)) return std::string_view::npos;
  // Walk back over the white space in front of the word; at least one is required.
  std::size_t start = at;
  while (start > 0) {
    const std::size_t p = _prev_start(s, start);
    std::size_t q = p;
    if (!frame::is_space(frame::utf8_next(s, q))) break;
    start = p;
  }
  // Example: "call me  now" with "now" gives at = 9; the loop backs over two blanks to 7, and 7 is
  // returned. For "a:now", start stays at 9, so npos is returned.
  return start == at ? std::string_view::npos : start;
}

}  // namespace ossel::assistant::verb_text
