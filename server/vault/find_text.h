// Literal substring search for whole-vault scans: exact, or ignoring ASCII letter case.
// Vault scans spend most of their time here, so it compares sixteen positions at a time.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace ossel::vault {

class text_finder {
 public:
  // `ascii_icase`: A-Z and a-z match each other; the needle must then be ASCII.
  text_finder(std::string_view needle, bool ascii_icase);

  // Byte position of the first occurrence at or after `from`, or npos.
  std::size_t find(std::string_view hay, std::size_t from = 0) const;

  std::size_t size() const { return _needle.size(); }
  static constexpr std::size_t npos = std::string_view::npos;

 private:
  bool _equal_at(const char *p) const;
  std::string _needle;  // lower-cased when ignoring case
  bool _icase;
};

// True when every byte is ASCII.
bool is_ascii(std::string_view s);

// The text with every malformed UTF-8 byte replaced by U+FFFD, as a caller's text is read.
std::string valid_utf8(std::string_view s);

}  // namespace ossel::vault
