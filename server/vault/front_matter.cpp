#include "server/vault/front_matter.h"

#include <cctype>

namespace ossel::vault {

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

bool _blank(char c) { return c == ' ' || c == '\t'; }

std::string_view _trim(std::string_view s) {
  while (!s.empty() && (_blank(s.front()) || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (_blank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// One line of a text: its content without the line end, and where the next line starts.
struct line_at {
  std::string_view content;
  std::size_t next;
};

line_at _line(std::string_view text, std::size_t from) {
  const std::size_t nl = text.find('\n', from);
  const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
  std::string_view content = text.substr(from, end - from);
  if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
  return {content, nl == std::string_view::npos ? text.size() : nl + 1};
}

bool _is_fence(std::string_view content, bool closing) {
  content = _trim(content);
  return content == "---" || (closing && content == "...");
}

bool _iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The value after "key:" when `content` is a top-level line of that key (no indentation).
std::optional<std::string_view> _key_value(std::string_view content, std::string_view key) {
  if (content.size() <= key.size() || !_iequals(content.substr(0, key.size()), key)) return std::nullopt;
  std::size_t at = key.size();
  while (at < content.size() && _blank(content[at])) ++at;
  if (at >= content.size() || content[at] != ':') return std::nullopt;
  ++at;
  if (at < content.size() && !_blank(content[at])) return std::nullopt;  // "key:x" is not a mapping
  return _trim(content.substr(at));
}

// The text of a quoted scalar without its quotes; nullopt when `s` is not quoted.
std::optional<std::string> _unquote(std::string_view s) {
  if (s.size() < 2 || (s.front() != '"' && s.front() != '\'') || s.back() != s.front()) return std::nullopt;
  const char q = s.front();
  s = s.substr(1, s.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (q == '\'' && s[i] == '\'' && i + 1 < s.size() && s[i + 1] == '\'') ++i;
    else if (q == '"' && s[i] == '\\' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

// A plain scalar ends at " #" (a comment).
std::string_view _drop_comment(std::string_view s) {
  for (std::size_t i = 1; i < s.size(); ++i)
    if (s[i] == '#' && _blank(s[i - 1])) return _trim(s.substr(0, i));
  return s;
}

bool _has_blank(std::string_view s) {
  for (char c : s)
    if (_blank(c) || c == '\r' || c == '\n') return true;
  return false;
}

// A tag named in the tags key: quotes and leading "#" removed (the block is YAML, so a "#" there
// is never read as an inline tag); blank, spaced or digit-only items are no tags.
void _add_tag(std::string_view raw, std::vector<std::string> &out) {
  raw = _trim(raw);
  if (raw.empty() || raw == "~" || raw == "null") return;
  std::string name = _unquote(raw).value_or(std::string(raw));
  std::size_t hashes = 0;
  while (hashes < name.size() && name[hashes] == '#') ++hashes;
  name.erase(0, hashes);
  if (name.empty() || _has_blank(name)) return;
  if (name.find_first_not_of("0123456789") == std::string::npos) return;
  out.push_back(std::move(name));
}

// An alias: quotes removed, blanks around it trimmed; empty items are none.
void _add_alias(std::string_view raw, std::vector<std::string> &out) {
  raw = _trim(raw);
  if (raw.empty() || raw == "~" || raw == "null") return;
  std::string name = _unquote(raw).value_or(std::string(raw));
  if (!_trim(name).empty()) out.emplace_back(_trim(name));
}

// Splits at `seps` outside quotes (a quote opens only where an item starts, blanks aside).
std::vector<std::string_view> _split(std::string_view s, std::string_view seps) {
  std::vector<std::string_view> parts;
  char quote = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if ((c == '"' || c == '\'') && _trim(s.substr(start, i - start)).empty()) {
      quote = c;
    } else if (seps.find(c) != std::string_view::npos) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(s.substr(start));
  return parts;
}

}  // namespace

std::optional<front_matter> split_front_matter(std::string_view text) {
  const std::size_t open = text.starts_with(BOM) ? BOM.size() : 0;
  if (text.substr(open, 3) != "---") return std::nullopt;
  const line_at first = _line(text, open);
  if (first.next == text.size() || !_is_fence(first.content, false)) return std::nullopt;
  const std::string_view eol = text[first.next - 2] == '\r' ? "\r\n" : "\n";
  for (std::size_t at = first.next; at < text.size();) {
    const line_at l = _line(text, at);
    if (_is_fence(l.content, true))
      return front_matter{text.substr(0, l.next), text.substr(first.next, at - first.next), text.substr(l.next), eol};
    at = l.next;
  }
  return std::nullopt;
}

std::optional<std::string> front_matter_value(std::string_view inner, std::string_view key) {
  for (std::size_t at = 0; at < inner.size();) {
    const line_at l = _line(inner, at);
    if (auto v = _key_value(l.content, key)) {
      if (auto q = _unquote(*v)) return q;
      return std::string(_drop_comment(*v));
    }
    at = l.next;
  }
  return std::nullopt;
}

namespace {

// The items of the first top-level key named `key` or `alt`: the block "- item" form, the inline
// "[a, b]" form, or a plain value split at `plain_seps`. YAML comments are never items.
void _list_items(std::string_view text, std::string_view key, std::string_view alt, std::string_view plain_seps,
                 void (*add)(std::string_view, std::vector<std::string> &), std::vector<std::string> &out) {
  const auto fm = split_front_matter(text);
  if (!fm) return;
  const std::string_view inner = fm->inner;
  for (std::size_t at = 0; at < inner.size();) {
    const line_at l = _line(inner, at);
    at = l.next;
    auto v = _key_value(l.content, key);
    if (!v) v = _key_value(l.content, alt);
    if (!v) continue;
    if (v->starts_with('[')) {
      // Inline list, possibly over several lines up to the closing bracket.
      std::string flow(v->substr(1));
      while (flow.find(']') == std::string::npos && at < inner.size()) {
        const line_at more = _line(inner, at);
        at = more.next;
        flow += ' ';
        flow.append(more.content);
      }
      const std::string_view items = std::string_view(flow).substr(0, flow.find(']'));
      for (auto item : _split(items, ",")) add(item, out);
    } else if (!v->empty() && v->front() == '#') {
      // "tags: #a #b": hashtags written as a plain value, as people type them.
      for (auto item : _split(*v, " \t")) add(item, out);
    } else if (!v->empty()) {
      const auto whole = _unquote(*v);
      const std::string plain = whole ? *whole : std::string(_drop_comment(*v));
      for (auto item : _split(plain, plain_seps)) add(item, out);
    } else {
      // Block list: "- item" lines (indented or not); blank and comment lines in between.
      while (at < inner.size()) {
        const line_at item = _line(inner, at);
        const std::string_view t = _trim(item.content);
        if (t.empty() || t.front() == '#') {
          at = item.next;
          continue;
        }
        if (t.front() != '-' || (t.size() > 1 && !_blank(t[1]))) break;
        const std::string_view value = _trim(t.substr(1));
        add(value.starts_with('#') || _unquote(value) ? value : _drop_comment(value), out);
        at = item.next;
      }
    }
    return;  // the first such key decides
  }
}

}  // namespace

std::vector<std::string> front_matter_tags(std::string_view text) {
  std::vector<std::string> out;
  _list_items(text, "tags", "tag", ", \t", _add_tag, out);
  return out;
}

std::vector<std::string> front_matter_aliases(std::string_view text) {
  std::vector<std::string> out;
  _list_items(text, "aliases", "alias", ",", _add_alias, out);
  return out;
}

std::optional<std::string> with_front_matter_key(std::string_view text, std::string_view key, std::string_view value) {
  const auto fm = split_front_matter(text);
  if (!fm) return std::nullopt;
  const std::string line = std::string(key) + ": " + std::string(value);
  const std::size_t inner_at = static_cast<std::size_t>(fm->inner.data() - text.data());
  for (std::size_t at = 0; at < fm->inner.size();) {
    const line_at l = _line(fm->inner, at);
    if (_key_value(l.content, key)) {
      std::string out(text.substr(0, inner_at + at));
      out += line;
      out.append(text.substr(inner_at + at + l.content.size()));  // the line's own end stays
      return out;
    }
    at = l.next;
  }
  const std::size_t close_at = inner_at + fm->inner.size();
  std::string out(text.substr(0, close_at));
  out += line;
  out.append(fm->eol);
  out.append(text.substr(close_at));
  return out;
}

}  // namespace ossel::vault
