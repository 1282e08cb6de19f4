/*
 * Finds the byte ranges of a note's code in one pass over its lines. code_ranges tracks an open
 * fence by its character and run length and collects paragraphs between blank lines and fences. It
 * hands each finished paragraph to _spans, which pairs backtick runs. code_span_ranges runs _spans
 * alone over a single paragraph. code_lookup computes the ranges on its first call and then moves
 * a cursor forward through them, so its positions must be asked in non-decreasing order.
 */
#include "server/vault/code_spans.h"

namespace ossel::vault {

namespace {

bool _blank(char c) { return c == ' ' || c == '\t'; }

// A fence line: blanks, then three or more backticks or tildes. Yields the character and the run.
bool _fence(std::string_view line, char &ch, std::size_t &run, std::size_t &after) {
  std::size_t i = 0;
  while (i < line.size() && _blank(line[i])) ++i;
  if (i >= line.size() || (line[i] != '`' && line[i] != '~')) return false;
  ch = line[i];
  const std::size_t start = i;
  while (i < line.size() && line[i] == ch) ++i;
  run = i - start;
  after = i;
  // Shorter runs still set ch, run and after; callers read them only when true comes back.
  return run >= 3;
}

bool _rest_blank(std::string_view s) {
  for (char c : s)
    if (!_blank(c) && c != '\r') return false;
  return true;
}

// Inline code spans of one paragraph [begin, end): a run of n backticks up to the next run of
// exactly n backticks.
void _spans(std::string_view text, std::size_t begin, std::size_t end,
            std::vector<std::pair<std::size_t, std::size_t>> &out) {
  auto run_at = [&](std::size_t i) {
    std::size_t j = i;
    while (j < end && text[j] == '`') ++j;
    return j - i;
  };
  std::size_t i = begin;
  while (i < end) {
    const std::size_t open = text.find('`', i);
    // Searches stop at `end`, so a span never reaches past its paragraph.
    if (open == std::string_view::npos || open >= end) return;
    const std::size_t n = run_at(open);
    std::size_t close = open + n;
    bool found = false;
    while (close < end) {
      close = text.find('`', close);
      if (close == std::string_view::npos || close >= end) break;
      const std::size_t m = run_at(close);
      // Only a run of the same length closes: in "``a`b``" the single backtick is stepped over and
      // the double run at offset 5 closes, giving range (0, 7).
      if (m == n) {
        found = true;
        break;
      }
      close += m;
    }
    if (found) {
      out.emplace_back(open, close + n);
      i = close + n;
    } else {
      // Without a closing run, the whole opening run is text, and the scan resumes after it so its
      // remaining backticks never open a shorter span.
      i = open + n;
    }
  }
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> code_ranges(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  char fence_ch = 0;
  std::size_t fence_run = 0, fence_begin = 0;
  std::size_t para = std::string_view::npos;  // where the current paragraph began
  auto end_para = [&](std::size_t at) {
    if (para != std::string_view::npos) _spans(text, para, at, out);
    para = std::string_view::npos;
  };
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t nl = text.find('\n', at);
    const std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    const std::string_view line = text.substr(at, (nl == std::string_view::npos ? text.size() : nl) - at);
    char ch = 0;
    std::size_t run = 0, after = 0;
    const bool is_fence = _fence(line, ch, run, after);
    if (fence_ch) {
      // A closing fence needs the same character, at least as long a run, and nothing but blanks
      // after it; its range includes the newline that follows.
      if (is_fence && ch == fence_ch && run >= fence_run && _rest_blank(line.substr(after))) {
        out.emplace_back(fence_begin, next);
        fence_ch = 0;
      }
    } else if (is_fence && (ch == '~' || line.substr(after).find('`') == std::string_view::npos)) {
      end_para(at);
      fence_ch = ch;
      fence_run = run;
      fence_begin = at;
    } else if (_rest_blank(line)) {
      end_para(at);
    } else if (para == std::string_view::npos) {
      para = at;
    }
    at = next;
  }
  // An unclosed fence runs to the end. The paragraph was already ended when the fence opened, so
  // end_para then adds nothing.
  if (fence_ch) out.emplace_back(fence_begin, text.size());
  end_para(text.size());
  return out;
}

std::vector<std::pair<std::size_t, std::size_t>> code_span_ranges(std::string_view paragraph) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  _spans(paragraph, 0, paragraph.size(), out);
  return out;
}

bool code_lookup::inside(std::size_t at) {
  if (!_ready) {
    _ready = true;
    // Code needs a backtick or a run of three tildes, so without either, _ranges stays empty.
    if (_text.find('`') != std::string_view::npos || _text.find("~~~") != std::string_view::npos)
      _ranges = code_ranges(_text);
  }
  while (_next < _ranges.size() && _ranges[_next].second <= at) ++_next;
  return _next < _ranges.size() && _ranges[_next].first <= at;
}

}  // namespace ossel::vault
