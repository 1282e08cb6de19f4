// YAML front matter as other markdown tools write it: a block fenced by "---" lines at the very
// top of a note. Read for the note's tags and header keys, and written into without disturbing
// any other line of the block.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ossel::vault {

// The pieces of a note that starts with a front-matter block; all views into the note's text.
struct front_matter {
  std::string_view block;  // opening fence through the closing fence and its line end, byte-exact
  std::string_view inner;  // the lines between the fences, each with its own line end
  std::string_view body;   // everything after the block
  std::string_view eol;    // the opening fence's line end: "\r\n" or "\n"
};

// The note's front matter, or nullopt when it does not start with "---" on a line of its own
// followed later by a closing "---" (or "...") line. A UTF-8 byte-order mark before it is allowed.
std::optional<front_matter> split_front_matter(std::string_view text);

// The scalar value of a top-level key of the block (key letter case ignored), quotes removed,
// a trailing " # comment" dropped; nullopt when the key is absent.
std::optional<std::string> front_matter_value(std::string_view inner, std::string_view key);

// The tag names (without "#") that the block's "tags:" (or "tag:") key lists, in the block form,
// the inline "[a, b]" form or a plain "a b" / "a, b" / "#a #b" value; YAML comments are left out.
std::vector<std::string> front_matter_tags(std::string_view text);

// The other names the note goes by: the block's "aliases:" (or "alias:") key, as a block list,
// an inline "[a, b]" list or a plain "a, b" value; quotes removed.
std::vector<std::string> front_matter_aliases(std::string_view text);

// The note with `key: value` written into its front matter: the first top-level line of that key
// is replaced, else the line goes in right above the closing fence. Every other byte stays as it
// was. Nullopt when the note has no front matter.
std::optional<std::string> with_front_matter_key(std::string_view text, std::string_view key, std::string_view value);

}  // namespace ossel::vault
