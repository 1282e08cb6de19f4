// Small text helpers the verb planners share: white-space runs, end stripping and whole-word
// tests, all by code point so no step cuts inside a UTF-8 sequence.
#pragma once
#include <string>
#include <string_view>

namespace ossel::assistant::verb_text {

// Characters the planners peel off both ends of a text: blank : ; , . - – —
inline constexpr std::u32string_view STRIP_SET = U" :;,.-\u2013\u2014";

// Every run of white space becomes one blank.
std::string collapse_spaces(std::string_view s);

// Removes characters of `set` from the chosen ends.
std::string_view strip_chars(std::string_view s, std::u32string_view set, bool left = true, bool right = true);

// True when the code point at byte `i` (or the one before it) is a word character.
bool word_at(std::string_view s, std::size_t i);
bool word_before(std::string_view s, std::size_t i);

// Byte length of the white-space run starting at `i`.
std::size_t space_run(std::string_view s, std::size_t i);

// When `s` ends with the whole word `word` (ASCII, any case) after at least one white space,
// the byte offset where that white space starts; npos otherwise.
std::size_t ends_with_word(std::string_view s, std::string_view word);

}  // namespace ossel::assistant::verb_text
