#include "server/frame/json_text.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "server/frame/text.h"

namespace ossel::frame {

std::string dump_ascii(const ordered_json &value, int indent) {
  return value.dump(indent, ' ', true, ordered_json::error_handler_t::replace);
}

std::string dump_line(const ordered_json &value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

namespace {

// Builds the value from the reader's events. The JSON library's own builder looks every key up in the
// object's list of members before adding it, which makes an object of n keys cost n² steps; here
// objects past a few members get an index of their keys while they are built.
class linear_builder {
 public:
  using json = ordered_json;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using members = json::object_t::Container;

  json root;

  bool null() { return _put(nullptr); }
  bool boolean(bool v) { return _put(v); }
  bool number_integer(number_integer_t v) { return _put(v); }
  bool number_unsigned(number_unsigned_t v) { return _put(v); }
  bool number_float(number_float_t v, const string_t &) { return _put(v); }
  bool string(string_t &v) { return _put(std::move(v)); }
  bool start_object(std::size_t) {
    _open.push_back({_place(json::object()), {}});
    return true;
  }
  bool key(string_t &k) {
    auto &top = _open.back();
    auto &list = static_cast<members &>(top.value->get_ref<json::object_t &>());
    constexpr std::size_t kIndexFrom = 16;
    std::size_t at = list.size();
    if (list.size() < kIndexFrom) {
      for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].first == k) at = i;
    } else {
      if (top.index.empty())
        for (std::size_t i = 0; i < list.size(); ++i) top.index.emplace(list[i].first, i);
      at = top.index.try_emplace(k, list.size()).first->second;
    }
    if (at == list.size()) list.emplace_back(std::move(k), nullptr);
    _slot = &list[at].second;
    return true;
  }
  bool end_object() {
    _open.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    _open.push_back({_place(json::array()), {}});
    return true;
  }
  bool end_array() {
    _open.pop_back();
    return true;
  }

 private:
  struct open_value {
    json *value;
    std::unordered_map<std::string, std::size_t> index;  // built once an object grows
  };

  // Where the next value goes: the document, the end of the open array, or the key just read.
  json *_place(json &&v) {
    if (_open.empty()) {
      root = std::move(v);
      return &root;
    }
    json &top = *_open.back().value;
    if (top.is_array()) {
      auto &items = top.get_ref<json::array_t &>();
      items.push_back(std::move(v));
      return &items.back();
    }
    *_slot = std::move(v);
    return _slot;
  }
  template <class V>
  bool _put(V &&v) {
    _place(json(std::forward<V>(v)));
    return true;
  }

  std::vector<open_value> _open;
  json *_slot = nullptr;
};

}  // namespace

namespace {

// Length of the valid UTF-8 sequence starting at `p` (the forms the JSON library accepts), 0 if
// there is none.
std::size_t _utf8_length(const unsigned char *p, const unsigned char *end) {
  const unsigned char c = p[0];
  const auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return p + i < end && p[i] >= lo && p[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// The first byte from `p` that needs a look of its own: a control character, a quote, a
// backslash or a byte of a multi-byte character; `end` when there is none. Most of a note is
// plain text, so it is skipped sixteen bytes at a time.
const unsigned char *_plain_end(const unsigned char *p, const unsigned char *end) {
#ifdef __SSE2__
  const __m128i space = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), slash = _mm_set1_epi8('\\');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    // Signed, bytes of 0x80 and up are below zero: one compare finds them and the controls.
    const __m128i look = _mm_or_si128(_mm_cmplt_epi8(v, space),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)));
    if (const int mask = _mm_movemask_epi8(look)) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
  return p;
}

// Reads JSON text and hands its values to the builder, as the JSON library's parser would (the
// same grammar, the same number kinds, a leading byte order mark skipped), but strings are
// scanned a run at a time instead of one byte per call. Nesting is kept on a list, not the stack.
class fast_reader {
 public:
  fast_reader(std::string_view text, linear_builder &b)
      : _p(reinterpret_cast<const unsigned char *>(text.data())), _end(_p + text.size()), _b(b) {}

  bool run() {
    if (_end - _p >= 3 && _p[0] == 0xEF && _p[1] == 0xBB && _p[2] == 0xBF) _p += 3;
    std::vector<char> open;  // 'o' object, 'a' array
    bool want_value = true;
    for (;;) {
      _ws();
      if (want_value) {
        if (_p == _end) return false;
        switch (*_p) {
          case '{':
            ++_p;
            _b.start_object(0);
            _ws();
            if (_p < _end && *_p == '}') {
              ++_p;
              _b.end_object();
              want_value = false;
              continue;
            }
            if (!_key()) return false;
            open.push_back('o');
            continue;
          case '[':
            ++_p;
            _b.start_array(0);
            _ws();
            if (_p < _end && *_p == ']') {
              ++_p;
              _b.end_array();
              want_value = false;
              continue;
            }
            open.push_back('a');
            continue;
          case '"': {
            std::string s;
            if (!_string(s)) return false;
            _b.string(s);
            break;
          }
          case 't':
            if (!_word("true")) return false;
            _b.boolean(true);
            break;
          case 'f':
            if (!_word("false")) return false;
            _b.boolean(false);
            break;
          case 'n':
            if (!_word("null")) return false;
            _b.null();
            break;
          default:
            if (!_number()) return false;
        }
        want_value = false;
        continue;
      }
      if (open.empty()) return _p == _end;
      if (_p == _end) return false;
      const char c = static_cast<char>(*_p++);
      if (c == ',') {
        if (open.back() == 'o' && !_key()) return false;
        want_value = true;
      } else if (c == '}' && open.back() == 'o') {
        open.pop_back();
        _b.end_object();
      } else if (c == ']' && open.back() == 'a') {
        open.pop_back();
        _b.end_array();
      } else {
        return false;
      }
    }
  }

 private:
  void _ws() {
    while (_p < _end && (*_p == ' ' || *_p == '\t' || *_p == '\n' || *_p == '\r')) ++_p;
  }

  // A member's name and its colon.
  bool _key() {
    _ws();
    std::string k;
    if (_p == _end || *_p != '"' || !_string(k)) return false;
    _ws();
    if (_p == _end || *_p != ':') return false;
    ++_p;
    _b.key(k);
    return true;
  }

  bool _word(std::string_view w) {
    if (static_cast<std::size_t>(_end - _p) < w.size() || std::memcmp(_p, w.data(), w.size()) != 0) return false;
    _p += w.size();
    return true;
  }

  bool _hex4(unsigned &out) {
    if (_end - _p < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const unsigned char c = *_p++;
      out <<= 4;
      if (c >= '0' && c <= '9') out |= c - '0';
      else if (c >= 'a' && c <= 'f') out |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') out |= c - 'A' + 10;
      else return false;
    }
    return true;
  }

  // Bytes from `_p` to the quote that ends the string (escapes only shorten it); the rest of the
  // text when there is none, which the reading then refuses.
  std::size_t _span_to_closing_quote() const {
    const unsigned char *q = _p;
    for (;;) {
      q = static_cast<const unsigned char *>(std::memchr(q, '"', static_cast<std::size_t>(_end - q)));
      if (!q) return static_cast<std::size_t>(_end - _p);
      std::size_t slashes = 0;
      while (q - slashes > _p && q[-1 - static_cast<std::ptrdiff_t>(slashes)] == '\\') ++slashes;
      if (slashes % 2 == 0) return static_cast<std::size_t>(q - _p);
      ++q;
    }
  }

  // At the opening quote; leaves `_p` past the closing one.
  bool _string(std::string &out) {
    ++_p;
    // A long string (a note's text) is given its room at once instead of growing by doubling.
    if (const std::size_t span = _span_to_closing_quote(); span >= 4096) out.reserve(span);
    for (;;) {
      const unsigned char *run = _p;
      _p = _plain_end(_p, _end);
      out.append(reinterpret_cast<const char *>(run), static_cast<std::size_t>(_p - run));
      if (_p == _end || *_p < 0x20) return false;
      if (*_p == '"') {
        ++_p;
        return true;
      }
      if (*_p >= 0x80) {
        const std::size_t n = _utf8_length(_p, _end);
        if (n == 0) return false;
        out.append(reinterpret_cast<const char *>(_p), n);
        _p += n;
        continue;
      }
      if (++_p == _end) return false;  // past the backslash
      switch (*_p++) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp;
          if (!_hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low half alone
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low;
            if (_end - _p < 2 || _p[0] != '\\' || _p[1] != 'u') return false;
            _p += 2;
            if (!_hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          utf8_append(out, cp);
          break;
        }
        default: return false;
      }
    }
  }

  // Whole numbers as the library keeps them: not negative → unsigned, negative → signed, and
  // a float when they do not fit; everything with a fraction or exponent is a float.
  bool _number() {
    const unsigned char *start = _p;
    const auto digits = [&] {
      const unsigned char *from = _p;
      while (_p < _end && *_p >= '0' && *_p <= '9') ++_p;
      return _p != from;
    };
    const bool negative = _p < _end && *_p == '-';
    if (negative) ++_p;
    if (_p == _end) return false;
    if (*_p == '0') ++_p;
    else if (!digits()) return false;
    bool whole = true;
    if (_p < _end && *_p == '.') {
      ++_p;
      if (!digits()) return false;
      whole = false;
    }
    if (_p < _end && (*_p == 'e' || *_p == 'E')) {
      ++_p;
      if (_p < _end && (*_p == '+' || *_p == '-')) ++_p;
      if (!digits()) return false;
      whole = false;
    }
    const char *first = reinterpret_cast<const char *>(start), *last = reinterpret_cast<const char *>(_p);
    if (whole && negative) {
      std::int64_t v;
      if (std::from_chars(first, last, v).ec == std::errc{}) return _b.number_integer(v);
    } else if (whole) {
      std::uint64_t v;
      if (std::from_chars(first, last, v).ec == std::errc{}) return _b.number_unsigned(v);
    }
    double d;
    const auto r = std::from_chars(first, last, d);
    if (r.ec == std::errc::result_out_of_range) d = std::strtod(std::string(first, last).c_str(), nullptr);
    else if (r.ec != std::errc{}) return false;
    return _b.number_float(d, {});
  }

  const unsigned char *_p;
  const unsigned char *_end;
  linear_builder &_b;
};

}  // namespace

std::optional<ordered_json> parse_linear(std::string_view text) {
  linear_builder b;
  if (!fast_reader(text, b).run()) return std::nullopt;
  return std::move(b.root);
}

void append_json_string(std::string &out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  const std::size_t mark = out.size();
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const auto *end = p + text.size();
  const auto *run = p;
  while (p < end) {
    p = _plain_end(p, end);
    if (p == end) break;
    const unsigned char c = *p;
    if (c >= 0x80) {
      // Valid UTF-8 is written as the library writes it; text with a bad byte goes through the
      // library itself, which replaces such bytes in its own way.
      const std::size_t n = _utf8_length(p, end);
      if (n == 0) {
        out.resize(mark);
        out += dump_line(ordered_json(std::string(text)));
        return;
      }
      p += n;
      continue;
    }
    out.append(reinterpret_cast<const char *>(run), static_cast<std::size_t>(p - run));
    run = ++p;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(reinterpret_cast<const char *>(run), static_cast<std::size_t>(end - run));
  out += '"';
}

}  // namespace ossel::frame
