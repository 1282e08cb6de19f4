#include "server/vault/tags.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "server/frame/pattern.h"
#include "server/frame/text.h"
#include "server/vault/code_spans.h"
#include "server/vault/conflict_names.h"
#include "server/vault/find_text.h"
#include "server/vault/front_matter.h"
#include "server/vault/walk.h"

namespace ossel::vault {

namespace {

bool _is_word(char32_t cp) { return cp == U'_' || frame::is_alnum(cp); }

// The code point that ends right before byte `at`, or none at the start of the text.
std::optional<char32_t> _char_before(std::string_view text, std::size_t at) {
  if (at == 0) return std::nullopt;
  std::size_t begin = at - 1;
  while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
  return frame::utf8_next(text, begin);
}

std::optional<char32_t> _char_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return std::nullopt;
  return frame::utf8_next(text, at);
}

// Characters that could only match an ASCII letter when letter case is ignored under Unicode
// rules (the Kelvin sign, long s, dotted capital I); a note holding one skips the ASCII filter.
bool _has_unicode_case_twins(std::string_view text) {
  return text.find("\xE2\x84\xAA") != std::string_view::npos || text.find("\xC5\xBF") != std::string_view::npos ||
         text.find("\xC4\xB0") != std::string_view::npos;
}

// The tag as literal pattern text: ASCII punctuation escaped, control characters by number.
std::string _literal(std::string_view s) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      static const char *hex = "0123456789abcdef";
      out += "\\x{";
      out += hex[c >> 4];
      out += hex[c & 15];
      out += '}';
    } else if (c < 0x80 && !std::isalnum(c) && c != '_') {
      out += '\\';
      out += ch;
    } else {
      out += ch;
    }
  }
  return out;
}

class tag_matcher {
 public:
  explicit tag_matcher(std::string tag)
      : _tag(std::move(tag)),
        _inline(std::string("#") + _tag, false),
        _ascii(_is_ascii(_tag)),
        _word(_ascii ? _tag : std::string(), true),
        _list_line(R"(^\s*(?:tags:|-)\s*.*?\b)" + _literal(_tag) + R"(\b)", "im") {
    std::size_t i = 0;
    char32_t last = 0;
    while (i < _tag.size()) last = frame::utf8_next(_tag, i);
    _ends_in_word = _is_word(last);
    // Windows stay small only when each occurrence holds something other than white space.
    _windowed = _ascii && !frame::trim(_tag).empty();
  }

  bool matches(std::string_view text) const {
    return _has_inline(text) || _on_tag_line(text) || _in_front_matter(text);
  }

 private:
  // "#tag" at the start of the text or after white space, then a word boundary, outside code.
  bool _has_inline(std::string_view text) const {
    code_lookup code(text);
    for (std::size_t at = _inline.find(text); at != text_finder::npos; at = _inline.find(text, at + 1)) {
      const auto before = _char_before(text, at);
      if (before && !frame::is_space(*before)) continue;
      const auto after = _char_at(text, at + _inline.size());
      if (_ends_in_word != (after && _is_word(*after)) && !code.inside(at)) return true;
    }
    return false;
  }

  // A front-matter tags list naming the tag; letter case ignored, as on tag-list lines.
  bool _in_front_matter(std::string_view text) const {
    if (!text.starts_with("---") && !text.starts_with("\xEF\xBB\xBF---")) return false;
    const std::string want = frame::to_lower(_tag);
    for (const auto &t : front_matter_tags(text))
      if (frame::to_lower(t) == want) return true;
    return false;
  }

  bool _on_tag_line(std::string_view text) const {
    if (!_windowed || _has_unicode_case_twins(text)) return _list_line.contains(text);
    // A match needs the tag (case aside) on its line, so the pattern only runs around each
    // occurrence: from the line that may hold "tags:" or "-" (the line itself, or the last one
    // before it that is not blank, since the pattern's white space may cross lines) to the
    // occurrence's line end. Both ends fall on line ends, so "^" and "\b" mean what they mean
    // in the whole text.
    std::size_t checked_to = 0;  // windows already searched end here
    for (std::size_t at = _word.find(text); at != text_finder::npos; at = _word.find(text, at + 1)) {
      if (at + _word.size() <= checked_to) continue;
      const std::size_t line_begin = _line_begin(text, at);
      std::size_t end = text.find('\n', at + _word.size());
      if (end == std::string_view::npos) end = text.size();
      std::size_t back = line_begin;  // back over white space, line feeds included
      while (back > 0) {
        std::size_t prev = back - 1;
        while (prev > 0 && (static_cast<unsigned char>(text[prev]) & 0xC0) == 0x80) --prev;
        std::size_t probe = prev;
        if (!frame::is_space(frame::utf8_next(text, probe))) break;
        back = prev;
      }
      const std::size_t begin = back == 0 ? 0 : _line_begin(text, back - 1);
      if (_list_line.contains(text.substr(begin, end - begin))) return true;
      checked_to = end;
    }
    return false;
  }

  static std::size_t _line_begin(std::string_view text, std::size_t at) {
    const std::size_t nl = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    return nl == std::string_view::npos ? 0 : nl + 1;
  }

  std::string _tag;
  text_finder _inline;
  bool _ascii;
  text_finder _word;
  frame::pattern _list_line;
  bool _ends_in_word = false;
  bool _windowed = false;
};

}  // namespace

std::vector<std::string> search_tag(std::string_view tag, std::int64_t limit) {
  const std::size_t hashes = std::min(tag.find_first_not_of('#'), tag.size());
  const std::string name = _valid_utf8(tag.substr(hashes));
  if (name.empty() || limit <= 0) return {};
  const tag_matcher matcher(name);

  std::vector<std::vector<std::pair<std::size_t, std::string>>> hits(SCAN_THREADS);
  scan_notes([](const std::string &p) { return !_in_system(p); },
              [&](unsigned worker, std::size_t position, const std::string &path, std::string_view text) {
                if (matcher.matches(text)) hits[worker].emplace_back(position, path);
              });
  std::vector<std::pair<std::size_t, std::string>> all;
  for (auto &h : hits) all.insert(all.end(), std::make_move_iterator(h.begin()), std::make_move_iterator(h.end()));
  std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  const auto want = static_cast<std::size_t>(std::min<std::int64_t>(limit, std::numeric_limits<std::int32_t>::max()));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < all.size() && i < want; ++i) out.push_back(std::move(all[i].second));
  return out;
}

std::vector<std::pair<std::string, std::size_t>> list_tags() {
  std::vector<std::unordered_map<std::string, std::size_t>> counts(SCAN_THREADS);
  // A conflict copy repeats its note's tags: counting it would count them twice.
  scan_notes([](const std::string &p) { return !is_conflict_copy(p); },
              [&](unsigned worker, std::size_t, const std::string &, std::string_view text) {
                auto &mine = counts[worker];
                std::string key;
                for (const auto &t : front_matter_tags(text)) ++mine["#" + t];
                code_lookup code(text);
                const char *data = text.data();
                for (std::size_t at = 0; at < text.size();) {
                  const void *hit = std::memchr(data + at, '#', text.size() - at);
                  if (!hit) break;
                  at = static_cast<std::size_t>(static_cast<const char *>(hit) - data);
                  const std::size_t start = at++;
                  // "#" then an ASCII letter or "_", at the start of the text or after white space.
                  if (at >= text.size()) break;
                  const auto c = static_cast<unsigned char>(text[at]);
                  if (!(((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_')) continue;
                  const auto before = _char_before(text, start);
                  if (before && !frame::is_space(*before)) continue;
                  if (code.inside(start)) continue;
                  std::size_t end = at + 1;
                  while (end < text.size()) {
                    const auto b = static_cast<unsigned char>(text[end]);
                    if (b < 0x80) {
                      if (!(std::isalnum(b) || b == '_' || b == '/' || b == '-')) break;
                      ++end;
                      continue;
                    }
                    std::size_t next = end;
                    if (!frame::is_alnum(frame::utf8_next(text, next))) break;
                    end = next;
                  }
                  key.assign(text.substr(start, end - start));
                  ++mine[key];
                  at = end;
                }
              });
  auto &total = counts[0];
  for (std::size_t w = 1; w < counts.size(); ++w)
    for (auto &[tag, n] : counts[w]) total[tag] += n;
  std::vector<std::pair<std::string, std::size_t>> out(total.begin(), total.end());
  std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  return out;
}

}  // namespace ossel::vault
