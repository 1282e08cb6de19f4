/*
 * Searches raw bytes for a literal needle, either exactly or folding only ASCII A-Z, with two
 * helpers for checking and repairing UTF-8. text_finder lower-cases its needle once at
 * construction, and find confirms each candidate with _equal_at, which lowers only the haystack
 * bytes. With SSE2 it screens sixteen start positions per step by the needle's first and last
 * bytes. A byte-by-byte loop covers the remainder and the whole scan in builds without SSE2.
 */
#include "server/vault/find_text.h"

#include <cstring>

#include "server/frame/text.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ossel::vault {

namespace {
// Adds 32 only to 'A'-'Z', so bytes of multi-byte UTF-8 sequences, all at least 0x80, pass
// unchanged.
inline unsigned char _lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
inline bool _is_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// ASCII-only lower-casing; other bytes are kept.
std::string _ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto &c : out) c = static_cast<char>(_lower(static_cast<unsigned char>(c)));
  return out;
}
}  // namespace

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::string valid_utf8(std::string_view s) {
  // Valid text is returned as is; otherwise it is rebuilt one code point at a time through
  // utf8_next and utf8_append, with utf8_next moving `i` on.
  if (frame::utf8_valid(s)) return std::string(s);
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) frame::utf8_append(out, frame::utf8_next(s, i));
  return out;
}

text_finder::text_finder(std::string_view needle, bool ascii_icase)
    : _needle(ascii_icase ? _ascii_lower(needle) : std::string(needle)), _icase(ascii_icase) {}

bool text_finder::_equal_at(const char *p) const {
  // `p` must have at least `_needle.size()` readable bytes; find never passes a start beyond
  // last_start.
  if (!_icase) return std::memcmp(p, _needle.data(), _needle.size()) == 0;
  for (std::size_t k = 0; k < _needle.size(); ++k)
    if (_lower(static_cast<unsigned char>(p[k])) != static_cast<unsigned char>(_needle[k])) return false;
  return true;
}

std::size_t text_finder::find(std::string_view hay, std::size_t from) const {
  const std::size_t n = _needle.size();
  // An empty needle matches at `from` itself, even at the very end of the text.
  if (n == 0) return from <= hay.size() ? from : npos;
  if (from > hay.size() || hay.size() - from < n) return npos;
  const char *base = hay.data();
  const std::size_t last_start = hay.size() - n;  // the final position a match can begin
  std::size_t i = from;
  const auto first = static_cast<unsigned char>(_needle.front());
  const auto final = static_cast<unsigned char>(_needle.back());
#ifdef __SSE2__
  // Compare the needle's first and last bytes at sixteen candidate positions at once and verify
  // only where both agree. Letters are folded by setting bit 0x20, which maps only A-Z onto a-z.
  const unsigned char fold_first = _icase && _is_letter(first) ? 0x20 : 0;
  const unsigned char fold_final = _icase && _is_letter(final) ? 0x20 : 0;
  const __m128i want_first = _mm_set1_epi8(static_cast<char>(first));
  const __m128i want_final = _mm_set1_epi8(static_cast<char>(final));
  const __m128i or_first = _mm_set1_epi8(static_cast<char>(fold_first));
  const __m128i or_final = _mm_set1_epi8(static_cast<char>(fold_final));
  // Both loads stay in bounds: i + 15 ≤ last_start, so the later load ends at byte last_start + n
  // - 1, the last one. E.g. 40 bytes and n = 5 give last_start 35; blocks start at 0 and 16, and
  // the loop below checks 32 to 35.
  while (i + 16 <= last_start + 1) {
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(base + i)), or_first);
    const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(base + i + n - 1)), or_final);
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, want_first), _mm_cmpeq_epi8(b, want_final))));
    while (mask) {
      // The lowest set bit is the earliest candidate, so the first match in a block wins; mask &=
      // mask - 1 drops that bit.
      const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
      if (_equal_at(base + i + bit)) return i + bit;
      mask &= mask - 1;
    }
    i += 16;
  }
#endif
  // Finishes after the last full block, or scans everything without SSE2; `first` is already
  // lower-case when ignoring case.
  for (; i <= last_start; ++i) {
    const auto c = static_cast<unsigned char>(base[i]);
    if ((_icase ? _lower(c) : c) == first && _equal_at(base + i)) return i;
  }
  return npos;
}

}  // namespace ossel::vault
