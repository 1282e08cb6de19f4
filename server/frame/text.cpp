/*
 * UTF-8 helpers for decoding, validating, encoding, counting and cutting text by characters, plus
 * case mapping through utf8proc, Unicode line splitting and trimming. utf8_next is the shared
 * decoder. Its rule that any malformed byte yields U+FFFD while advancing exactly one byte is what
 * utf8_valid and _map_chars use to tell a real U+FFFD (three bytes) from an error.
 */
#include "server/frame/text.h"

#include <utf8proc.h>

namespace ossel::frame {

namespace {

// Continuation bytes, 0xC0, 0xC1 and bytes above 0xF4 get 0. They can only start overlong or
// out-of-range sequences.
int _seq_len(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// Maps every well-formed non-ASCII code point through `map`; ASCII lower-cases directly and
// malformed bytes are kept as they are.
template <typename Map>
std::string _map_chars(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // Adding 32 maps 'A' (0x41) to 'a' (0x61).
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      ++i;
      continue;
    }
    const std::size_t start = i;
    const char32_t cp = utf8_next(s, i);
    // A malformed byte is copied unchanged, so case mapping never alters invalid input.
    if (cp == 0xFFFD && i - start == 1) {
      out += s[start];
      continue;
    }
    map(out, cp);
  }
  return out;
}

}  // namespace

// Requires i < s.size(); s[i] is read unchecked.
char32_t utf8_next(std::string_view s, std::size_t &i) {
  const auto c0 = static_cast<unsigned char>(s[i]);
  const int len = _seq_len(c0);
  if (len == 1) {
    ++i;
    return c0;
  }
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. For example C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  char32_t cp = c0 & (0xFF >> (len + 1));
  for (int k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // Two-byte overlongs are already refused by _seq_len, so only three- and four-byte forms are
  // checked here. E0 80 80 decodes to 0, below 0x800, and is rejected.
  const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

bool utf8_valid(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // ASCII runs are the common case: skip them eight bytes at a time.
    while (i + 8 <= s.size()) {
      std::uint64_t w;
      // The memcpy reads eight bytes without an aligned load. Any set high bit means a non-ASCII
      // byte in the word.
      __builtin_memcpy(&w, s.data() + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= s.size()) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t before = i;
    const char32_t cp = utf8_next(s, i);
    if (cp == 0xFFFD && i - before == 1) return false;
    // A real U+FFFD is three bytes; anything that advanced one byte was malformed.
  }
  return true;
}

// For example, 0x20AC gives E2 82 AC.
void utf8_append(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Counts bytes that are not continuation bytes, so "aé" (3 bytes) counts 2.
std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Byte offset of the n-th character, clamped to s.size(). A malformed byte counts as one
// character.
std::size_t utf8_offset(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  while (n > 0 && i < s.size()) {
    utf8_next(s, i);
    --n;
  }
  return i;
}

// Cuts only at a character boundary as utf8_next sees it.
std::string utf8_prefix(std::string_view s, std::size_t n) { return std::string(s.substr(0, utf8_offset(s, n))); }

bool is_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x1C: case 0x1D: case 0x1E: case 0x1F:
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      // Covers U+2000 through U+200A, the run of typographic spaces.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool is_alnum(char32_t cp) {
  // OR with 0x20 folds ASCII upper case to lower: 'Q' (0x51) becomes 'q' (0x71).
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z');
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT: case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

std::string to_lower(std::string_view s) {
  return _map_chars(s, [](std::string &out, char32_t cp) {
    utf8_append(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
  });
}

std::string casefold(std::string_view s) {
  return _map_chars(s, [](std::string &out, char32_t cp) {
    utf8proc_int32_t buf[8];
    int last = 0;
    // Folding can expand one code point into several. A result of zero or an error keeps the
    // original code point.
    const auto n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(cp), buf, 8, UTF8PROC_CASEFOLD, &last);
    if (n <= 0) {
      utf8_append(out, cp);
      return;
    }
    for (utf8proc_ssize_t k = 0; k < n; ++k) utf8_append(out, static_cast<char32_t>(buf[k]));
  });
}

// A trailing break adds no empty last line: "a\n" gives ["a"], "a\n\nb" gives ["a", "", "b"], and
// "" gives [].
std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0, i = 0;
  while (i < s.size()) {
    const std::size_t at = i;
    const char32_t cp = utf8_next(s, i);
    const bool brk = cp == '\n' || cp == '\r' || cp == 0x0B || cp == 0x0C || cp == 0x1C || cp == 0x1D ||
                     cp == 0x1E || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
    if (!brk) continue;
    out.push_back(s.substr(start, at - start));
    // CR followed by LF is one break, not two.
    if (cp == '\r' && i < s.size() && s[i] == '\n') ++i;
    start = i;
  }
  if (start < s.size()) out.push_back(s.substr(start));
  return out;
}

std::string_view trim_left(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    if (!is_space(utf8_next(s, j))) break;
    i = j;
  }
  return s.substr(i);
}

std::string_view trim_right(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t j = start;
    if (!is_space(utf8_next(s, j)) || j != end) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_right(trim_left(s)); }

// Compares byte by byte with std::tolower, so only ASCII letters match across case.
bool starts_with_icase_ascii(std::string_view s, std::string_view p) {
  if (s.size() < p.size()) return false;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(p[i]))) return false;
  return true;
}

bool ends_with_icase_ascii(std::string_view s, std::string_view p) {
  if (s.size() < p.size()) return false;
  // Compares the last p.size() bytes, so an empty p always matches.
  return starts_with_icase_ascii(s.substr(s.size() - p.size()), p);
}

}  // namespace ossel::frame
