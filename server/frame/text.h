// Unicode-aware text helpers: the system counts characters as code points, never bytes.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ossel::frame {

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates).
bool utf8_valid(std::string_view s);

// Decodes the code point at `i` and advances `i`; malformed bytes decode as U+FFFD, one byte each.
char32_t utf8_next(std::string_view s, std::size_t &i);

// Appends the UTF-8 form of `cp`.
void utf8_append(std::string &out, char32_t cp);

// Number of code points.
std::size_t utf8_length(std::string_view s);

// Byte offset of the `n`-th code point (or s.size() when shorter).
std::size_t utf8_offset(std::string_view s, std::size_t n);

// The first `n` code points, never cut inside a sequence.
std::string utf8_prefix(std::string_view s, std::size_t n);

// Unicode white space (Python's str.isspace set).
bool is_space(char32_t cp);

// Letters or digits of any script (Python's str.isalnum).
bool is_alnum(char32_t cp);

// Lower-cases every character (simple case mapping).
std::string to_lower(std::string_view s);

// Full case folding, for case-insensitive comparison.
std::string casefold(std::string_view s);

// The lines between line ends of every kind (Python's str.splitlines): \n, \r\n, \r, \v, \f,
// \x1c-\x1e, U+0085, U+2028, U+2029; a final line end adds no empty line.
std::vector<std::string_view> split_lines(std::string_view s);

// Removes Unicode white space from both ends (or one end).
std::string_view trim(std::string_view s);
std::string_view trim_left(std::string_view s);
std::string_view trim_right(std::string_view s);

bool starts_with_icase_ascii(std::string_view s, std::string_view prefix);
bool ends_with_icase_ascii(std::string_view s, std::string_view suffix);

}  // namespace ossel::frame
