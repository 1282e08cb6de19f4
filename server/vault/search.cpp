#include "server/vault/search.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <set>

#include "server/frame/pattern.h"
#include "server/frame/text.h"
#include "server/vault/find_text.h"
#include "server/vault/walk.h"

namespace ossel::vault {

namespace {

constexpr std::size_t kSnippetReach = 200;  // characters either side of the match
constexpr const char *kEllipsis = "\u2026";

// The only characters outside ASCII whose lower-case form is ASCII: İ → i and the Kelvin sign → k.
// A note holding one of them cannot take the ASCII fast path for a query with that letter.
constexpr std::string_view kCapitalIDotted = "\xC4\xB0";
constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";

const frame::pattern &_attribution_pattern() {
  static const frame::pattern p(
      R"(\*\*\[\[OSSEL\]\][^*\n]*\*\*)"
      R"(|OSSEL\s*:\s*[0-9]{1,2}:[0-9]{2}\s*(?:AM|PM)\s+[0-9]{2}/[0-9]{2}/[0-9]{4})"
      R"(|OSSEL\s*:\s*[0-9]{4}-[0-9]{2}-[0-9]{2}\s+[0-9]{1,2}:[0-9]{2}\s*(?:AM|PM))",
      "i");
  return p;
}

// True when `line` (without its line feed) is an attribution line in any of its three forms.
bool _is_attribution_line(std::string_view line) {
  // Only lines that open like an attribution line are worth the pattern.
  if (!(line.substr(0, 4) == "**[[" || frame::starts_with_icase_ascii(line, "ossel"))) return false;
  return _attribution_pattern().full_match(frame::trim_right(line)).has_value();
}

bool _is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Number of '#' opening a heading line ("# " to "###### "), or 0.
std::size_t _heading_marks(std::string_view line) {
  std::size_t h = 0;
  while (h < line.size() && line[h] == '#') ++h;
  return (h >= 1 && h <= 6 && h < line.size() && line[h] == ' ') ? h : 0;
}

struct scored {
  std::size_t score = 0;
  std::size_t first = 0;  // byte position of the first counted occurrence
};

struct prepared_query {
  std::string text;        // trimmed
  std::string lower;       // lower-cased, for the file-name test
  std::u32string lower32;  // lower-cased code points, for the Unicode path
  bool ascii_path = false;  // ASCII and one line: byte search, no blanking needed
  bool has_i = false, has_k = false;
  text_finder finder;

  explicit prepared_query(std::string_view q)
      : text(frame::trim(valid_utf8(q))), lower(frame::to_lower(text)), finder(is_ascii(text) ? text : "", true) {
    ascii_path = is_ascii(text) && text.find('\n') == std::string::npos;
    has_i = lower.find('i') != std::string::npos;
    has_k = lower.find('k') != std::string::npos;
    std::size_t i = 0;
    while (i < text.size())
      lower32.push_back(static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(frame::utf8_next(text, i)))));
  }
};

// ASCII query on one line: an occurrence never crosses a line, and a blanked line holds only
// spaces while the trimmed query starts and ends with something else, so "occurs in the blanked
// text" is exactly "occurs on a line that is not an attribution line". Lines are only examined
// where an occurrence falls.
std::optional<scored> _score_ascii(const prepared_query &q, std::string_view text) {
  const std::size_t n = q.finder.size();
  std::size_t pos = q.finder.find(text);
  if (pos == text_finder::npos) return std::nullopt;
  scored s;
  bool found = false;
  std::size_t line_begin = 0, line_end = 0, known = 0;  // current line [begin, end); `known` ≤ begin
  bool line_blank = false;
  while (pos != text_finder::npos) {
    if (pos >= line_end) {
      // Back to the previous line feed, never re-reading bytes already passed.
      const void *nl = pos > known ? ::memrchr(text.data() + known, '\n', pos - known) : nullptr;
      line_begin = nl ? static_cast<std::size_t>(static_cast<const char *>(nl) - text.data()) + 1 : known;
      const void *e = std::memchr(text.data() + pos, '\n', text.size() - pos);
      line_end = e ? static_cast<std::size_t>(static_cast<const char *>(e) - text.data()) : text.size();
      known = line_end;
      line_blank = _is_attribution_line(text.substr(line_begin, line_end - line_begin));
    }
    if (line_blank) {
      pos = q.finder.find(text, line_end);
      continue;
    }
    if (!found) s.first = pos, found = true;
    ++s.score;
    pos = q.finder.find(text, pos + n);
  }
  if (!found) return std::nullopt;
  // Heading bonus: a heading line with the query after its marks. Heading lines are never
  // attribution lines, so they are searched as they are.
  static const text_finder heading_start("\n#", false);
  for (std::size_t at = text[0] == '#' ? 0 : heading_start.find(text); at != text_finder::npos;
       at = heading_start.find(text, at + 1)) {
    const std::size_t begin = text[at] == '\n' ? at + 1 : at;
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    const std::size_t marks = _heading_marks(text.substr(begin, end - begin));
    if (marks && q.finder.find(text.substr(0, end), begin + marks + 1) != text_finder::npos) {
      s.score += 100;
      break;
    }
  }
  return s;
}

// Any other query, or a note holding İ or the Kelvin sign: compare lower-cased code points,
// with attribution lines blanked one space per character as the ranking rules say.
void _lower_blanked(std::string_view text, std::u32string &low) {
  low.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t line_begin = i;
    const std::size_t nl = text.find('\n', i);
    const std::size_t line_end = nl == std::string_view::npos ? text.size() : nl;
    const bool blank = _is_attribution_line(text.substr(line_begin, line_end - line_begin));
    while (i < line_end) {
      const char32_t cp = frame::utf8_next(text, i);
      low.push_back(blank ? U' ' : static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
    }
    if (nl != std::string_view::npos) {
      low.push_back(U'\n');
      i = nl + 1;
    }
  }
}

// Scores `q` against a note already lowered by `_lower_blanked` into `low`.
std::optional<scored> _score_lowered(const prepared_query &q, std::string_view text, const std::u32string &low) {
  const std::u32string &needle = q.lower32;
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
  auto find = [&](std::size_t from) -> std::size_t {
    const auto it = std::search(low.begin() + static_cast<std::ptrdiff_t>(from), low.end(), searcher);
    return it == low.end() ? std::u32string::npos : static_cast<std::size_t>(it - low.begin());
  };
  std::size_t pos = find(0);
  if (pos == std::u32string::npos) return std::nullopt;
  scored s;
  s.first = frame::utf8_offset(text, pos);  // one code point lower-cases to one code point
  for (; pos != std::u32string::npos; pos = find(pos + needle.size())) ++s.score;
  // Heading bonus over the blanked code points: the query may run past the heading's own line.
  for (std::size_t begin = 0; begin < low.size();) {
    std::size_t end = low.find(U'\n', begin);
    if (end == std::u32string::npos) end = low.size();
    std::size_t marks = 0;
    while (begin + marks < end && low[begin + marks] == U'#') ++marks;
    if (marks >= 1 && marks <= 6 && begin + marks < end && low[begin + marks] == U' ') {
      const std::size_t hit = find(begin + marks + 1);
      if (hit == std::u32string::npos) break;
      if (hit < end) {
        s.score += 100;
        break;
      }
      // No occurrence starts before `hit`: skip straight to its line.
      begin = low.rfind(U'\n', hit) + 1;
      continue;
    }
    begin = end + 1;
  }
  return s;
}

std::optional<scored> _score_unicode(const prepared_query &q, std::string_view text, std::u32string &low) {
  _lower_blanked(text, low);
  return _score_lowered(q, text, low);
}

// A note holding İ or the Kelvin sign where the query has i or k cannot take the ASCII path.
bool _needs_unicode(const prepared_query &q, std::string_view text) {
  if (!q.ascii_path) return true;
  return (q.has_i && text.find(kCapitalIDotted) != std::string_view::npos) ||
         (q.has_k && text.find(kKelvinSign) != std::string_view::npos);
}

struct candidate {
  std::size_t score;
  std::size_t position;  // in the walk
  search_result result;
};

// Best first; equal scores in walk order.
bool _better(std::size_t score_a, std::size_t pos_a, std::size_t score_b, std::size_t pos_b) {
  return score_a != score_b ? score_a > score_b : pos_a < pos_b;
}

// Each worker keeps only what can still make the final cut, so memory stays bounded by the
// limit however many notes match.
struct worker_results {
  std::vector<candidate> kept;
  std::size_t limit = 0;
  bool full = false;  // `floor` is set: nothing worse than it can be among the best `limit`
  std::size_t floor_score = 0, floor_pos = 0;
  std::u32string scratch;

  bool wanted(std::size_t score, std::size_t pos) const {
    return !full || _better(score, pos, floor_score, floor_pos);
  }
  void add(candidate c) {
    kept.push_back(std::move(c));
    if (kept.size() >= 2 * limit) {
      auto cmp = [](const candidate &a, const candidate &b) { return _better(a.score, a.position, b.score, b.position); };
      std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(limit - 1), kept.end(), cmp);
      kept.resize(limit);
      const auto worst = std::min_element(kept.begin(), kept.end(), [&](const candidate &a, const candidate &b) {
        return cmp(b, a);
      });
      full = true;
      floor_score = worst->score;
      floor_pos = worst->position;
    }
  }
};

// The text around byte position `at`: up to 200 characters either side, trimmed, with "…"
// where it stops short of the note's beginning or end.
std::string _snippet(std::string_view text, std::size_t at) {
  std::size_t begin = at;
  for (std::size_t k = 0; k < kSnippetReach && begin > 0; ++k) {
    --begin;
    while (begin > 0 && _is_continuation(text[begin])) --begin;
  }
  const std::size_t end = at + frame::utf8_offset(text.substr(at), kSnippetReach);
  std::string out;
  if (begin > 0) out += kEllipsis;
  out += frame::trim(text.substr(begin, end - begin));
  if (end < text.size()) out += kEllipsis;
  return out;
}

}  // namespace

// Scores every note outside System with `score_note` (worker, path, text → points and the first
// occurrence, or nothing) and keeps the best `limit`, equal scores in walk order.
template <class ScoreNote>
std::vector<search_result> _rank_notes(std::int64_t limit, ScoreNote score_note) {
  const auto want = static_cast<std::size_t>(std::min<std::int64_t>(limit, std::numeric_limits<std::int32_t>::max()));
  std::vector<worker_results> workers(SCAN_THREADS);
  for (auto &w : workers) w.limit = want;
  scan_notes([](const std::string &p) { return !in_system_folder(p); },
              [&](unsigned worker, std::size_t position, const std::string &path, std::string_view text) {
                auto &w = workers[worker];
                const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
                const auto s = score_note(w.scratch, name, text);
                if (!s) return;
                if (!w.wanted(s->score, position)) return;
                w.add({s->score, position, {path, _snippet(text, s->first)}});
              });

  std::vector<candidate> all;
  for (auto &w : workers)
    for (auto &c : w.kept) all.push_back(std::move(c));
  std::sort(all.begin(), all.end(),
            [](const candidate &a, const candidate &b) { return _better(a.score, a.position, b.score, b.position); });
  if (all.size() > want) all.resize(want);
  std::vector<search_result> out;
  out.reserve(all.size());
  for (auto &c : all) out.push_back(std::move(c.result));
  return out;
}

std::vector<search_result> search(std::string_view query, std::int64_t limit) {
  const prepared_query q(query);
  if (q.text.empty() || limit <= 0) return {};
  return _rank_notes(limit, [&](std::u32string &scratch, std::string_view name, std::string_view text) {
    auto s = _needs_unicode(q, text) ? _score_unicode(q, text, scratch) : _score_ascii(q, text);
    if (s && frame::to_lower(name).find(q.lower) != std::string::npos) s->score += 1000;
    return s;
  });
}

std::vector<search_result> search_all_words(std::string_view query, std::int64_t limit) {
  const std::string valid = valid_utf8(query);
  // Split at ASCII white space; a word given twice counts once.
  std::deque<prepared_query> words;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < valid.size();) {
    const std::size_t b = valid.find_first_not_of(" \t\n\r\f\v", i);
    if (b == std::string::npos) break;
    const std::size_t e = std::min(valid.find_first_of(" \t\n\r\f\v", b), valid.size());
    const std::string word = valid.substr(b, e - b);
    if (seen.insert(frame::to_lower(word)).second) words.emplace_back(word);
    i = e;
  }
  if (words.empty() || limit <= 0) return {};
  // Longer words are usually rarer: trying them first rules most notes out after one scan.
  std::vector<const prepared_query *> order;
  for (const auto &w : words) order.push_back(&w);
  std::stable_sort(order.begin(), order.end(),
                   [](const prepared_query *a, const prepared_query *b) { return a->text.size() > b->text.size(); });
  return _rank_notes(limit, [&](std::u32string &scratch, std::string_view name, std::string_view text) {
    std::optional<scored> total = scored{};
    total->first = text.size();
    bool lowered = false;
    for (const prepared_query *q : order) {
      std::optional<scored> s;
      if (_needs_unicode(*q, text)) {
        if (!lowered) _lower_blanked(text, scratch), lowered = true;
        s = _score_lowered(*q, text, scratch);
      } else {
        s = _score_ascii(*q, text);
      }
      if (!s) return std::optional<scored>{};
      total->score += s->score;
      total->first = std::min(total->first, s->first);
    }
    const std::string lower_name = frame::to_lower(name);
    if (std::all_of(order.begin(), order.end(),
                    [&](const prepared_query *q) { return lower_name.find(q->lower) != std::string::npos; }))
      total->score += 1000;
    return total;
  });
}

}  // namespace ossel::vault
