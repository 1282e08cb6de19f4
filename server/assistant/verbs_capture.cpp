// Planners of the note-creation and capture verbs. The code, not a model, picks the path: the
// note-creation planner only ever names a note at the vault root, and the capture planner only
// the daily, a note the user named, or the note the verbs last wrote.
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "server/assistant/verbs_plan.h"
#include "server/assistant/verbs_text.h"
#include "server/frame/pattern.h"
#include "server/frame/text.h"

namespace ossel::assistant {

using namespace verb_text;

namespace {

constexpr std::size_t kMaxNameChars = 80;

bool _starts_icase(std::string_view s, std::size_t at, std::string_view word) {
  return at <= s.size() && frame::starts_with_icase_ascii(s.substr(at), word);
}

// ---- note creation -------------------------------------------------------------------------

// The leftmost body marker of a named form: [begin, end) bytes, or nothing.
std::optional<std::pair<std::size_t, std::size_t>> _body_marker(std::string_view t) {
  static constexpr std::string_view dashes[] = {":", "-", "\u2013", "\u2014"};
  static constexpr std::string_view words[] = {"with", "about", "containing", "saying", "for"};
  // Punctuation marker at `at`: its length when white space follows it, else 0.
  auto punct_at = [&](std::size_t at) -> std::size_t {
    for (auto d : dashes)
      if (t.substr(at).starts_with(d) && space_run(t, at + d.size()) > 0) return d.size();
    return 0;
  };
  std::size_t i = 0;
  bool prev_space = false;
  while (i < t.size()) {
    const std::size_t run = space_run(t, i);
    if (run > 0 && !prev_space) {
      const std::size_t j = i + run;
      for (auto w : words) {
        if (_starts_icase(t, j, w) && space_run(t, j + w.size()) > 0)
          return std::pair{i, j + w.size() + space_run(t, j + w.size())};
      }
      if (_starts_icase(t, j, "that")) {
        const std::size_t gap = space_run(t, j + 4);
        if (gap > 0 && _starts_icase(t, j + 4 + gap, "says") && space_run(t, j + 8 + gap) > 0)
          return std::pair{i, j + 8 + gap + space_run(t, j + 8 + gap)};
      }
      if (const std::size_t d = punct_at(j)) return std::pair{i, j + d + space_run(t, j + d)};
    }
    if (run > 0) {
      i += run;
      prev_space = true;
      continue;
    }
    if (const std::size_t d = punct_at(i)) return std::pair{i, i + d + space_run(t, i + d)};
    prev_space = false;
    frame::utf8_next(t, i);
  }
  return std::nullopt;
}

// A note name made safe for the file system; nothing when empty or too long.
std::optional<std::string> _clean_name(std::string_view raw) {
  std::string s;
  for (std::size_t i = 0; i < raw.size();) {
    const std::size_t at = i;
    const char32_t cp = frame::utf8_next(raw, i);
    if (cp < 32 || std::u32string_view(U"<>:\"/\\|?*").find(cp) != std::u32string_view::npos) s += ' ';
    else s.append(raw.substr(at, i - at));
  }
  s = collapse_spaces(s);
  std::string_view name = strip_chars(s, U" \t.-\u2013\u2014");
  if (frame::ends_with_icase_ascii(name, ".md")) {
    name.remove_suffix(3);
    name = strip_chars(name, U" .-\u2013\u2014", false, true);
  }
  if (name.empty() || frame::utf8_length(name) > kMaxNameChars) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::optional<note_request> create_note_plan(std::string_view text) {
  auto msg = statement(text);
  if (!msg) return std::nullopt;
  const auto work = frame::trim(strip_fillers(*msg));
  if (work.find('\n') != std::string_view::npos) return std::nullopt;
  static const frame::pattern shape(
      R"((?:(?:can|could)\s+(?:you|we)\s+|please\s+|let'?s\s+|i\s+(?:want|wanna|need)\s+(?:to\s+)?)"
      R"(|i'?d\s+like\s+(?:to\s+)?)?)"
      R"((?:make|create|start|set\s+up|new)\s+(?:(?:a|an|the)\s+)?(?:new\s+)?)"
      R"((?:note|md|markdown|file|doc|document|page)\s+)"
      R"((?:(?:called|named|titled)(?:\s+as)?\s+(.+)|["'“]([^"'”]+)["'”]?.*))",
      "i");
  auto m = shape.full_match(work);
  if (!m) return std::nullopt;

  std::string_view name_text, body;
  if (m->has(2)) {
    name_text = frame::trim(m->view(2));
  } else {
    const auto named = frame::trim(m->view(1));
    name_text = named;
    if (auto marker = _body_marker(named)) {
      name_text = frame::trim(named.substr(0, marker->first));
      body = frame::trim(named.substr(marker->second));
    }
  }
  auto name = _clean_name(name_text);
  if (!name) return std::nullopt;
  return note_request{*name + ".md", std::string(body)};
}

// ---- capture -------------------------------------------------------------------------------

namespace {

// A phrase found in a text: its byte range and, for a note target, the note it names.
struct _phrase {
  std::size_t begin = 0, end = 0;
  std::string name;
};

bool _name_char(std::string_view t, std::size_t i, bool blank_ok) {
  if (i >= t.size()) return false;
  const char c = t[i];
  if (c == '_' || c == '.' || c == '-') return true;
  if (c == ' ') return blank_ok;
  return word_at(t, i);
}

std::size_t _next_cp(std::string_view t, std::size_t i) {
  frame::utf8_next(t, i);
  return i;
}

// Note paths in a text. A file name runs over letters, digits, "_", blank, "." and "-" and ends at
// the last ".md" of that run. Runs are scanned once and remembered, so many prepositions inside
// one long run cost linear time.
class _path_index {
 public:
  explicit _path_index(std::string_view t) : _t(t) {}

  // End of a file name "<chars>.md" starting at `p` (at least one character before ".md"), or npos.
  std::size_t file_name_end(std::size_t p) {
    if (_from != npos && p < _from && p < _end) {
      // A start just before the scanned run ("the" in front of a name): extend the run backwards
      // when the gap belongs to it, instead of scanning the whole run again.
      std::size_t i = p, gap_last = npos;
      while (i < _from && _name_char(_t, i, true)) {
        if (_t[i] == '.' && i + 3 <= _t.size() && frame::starts_with_icase_ascii(_t.substr(i + 1), "md")) gap_last = i;
        i = _next_cp(_t, i);
      }
      if (i == _from) {
        _from = p;
        if (_last == npos) _last = gap_last;
      }
    }
    if (_from == npos || p < _from || p >= _end) {
      _from = p;
      _last = npos;
      std::size_t i = p;
      while (i < _t.size() && _name_char(_t, i, true)) {
        if (_t[i] == '.' && i + 3 <= _t.size() && frame::starts_with_icase_ascii(_t.substr(i + 1), "md")) _last = i;
        i = _next_cp(_t, i);
      }
      _end = i;
    }
    return _last == npos || _last <= p ? npos : _last + 3;
  }

  // A note path starting at `p`: folder names each followed by "/", then a file name.
  std::size_t path_end(std::size_t p) {
    std::vector<std::size_t> segments;
    std::size_t cur = p;
    for (;;) {
      std::size_t e = cur;
      while (_name_char(_t, e, false)) e = _next_cp(_t, e);
      if (e > cur && e < _t.size() && _t[e] == '/') {
        segments.push_back(cur);
        cur = e + 1;
        continue;
      }
      break;
    }
    if (std::size_t end = file_name_end(cur); end != npos) return end;
    // Fewer folders: the file name is then one of the folder segments.
    for (auto it = segments.rbegin(); it != segments.rend(); ++it)
      if (std::size_t end = file_name_end(*it); end != npos) return end;
    return npos;
  }

 private:
  static constexpr std::size_t npos = std::string_view::npos;
  std::string_view _t;
  std::size_t _from = npos, _end = npos, _last = npos;  // the run scanned last and its last ".md"
};

constexpr std::size_t npos = std::string_view::npos;

// find_first_of for calls whose start only moves forward: one answer serves every start up to it,
// so scanning for a closer after many openers stays linear.
class _next_of {
 public:
  _next_of(std::string_view t, const char *chars) : _t(t), _chars(chars) {}
  std::size_t find(std::size_t from) {
    if (_from == npos || from < _from || (_found != npos && _found < from)) {
      _found = _t.find_first_of(_chars, from);
      _from = from;
    }
    return _found;
  }

 private:
  std::string_view _t;
  const char *_chars;
  std::size_t _from = npos, _found = npos;
};

// Calls `fn(start, end after the white space)` for each preposition of `words` that starts a word
// and is followed by white space, in order, until `fn` returns true.
template <class Fn>
bool _each_preposition(std::string_view t, std::initializer_list<std::string_view> words, Fn &&fn) {
  for (std::size_t i = 0; i < t.size();) {
    const char c = static_cast<char>(t[i] | 0x20);
    if ((c == 't' || c == 'i' || c == 'o' || c == 'u') && !word_before(t, i)) {
      std::size_t end = 0;
      for (auto w : words) {
        if (!_starts_icase(t, i, w)) continue;
        if (const std::size_t run = space_run(t, i + w.size())) {
          end = i + w.size() + run;
          break;
        }
      }
      if (end) {
        if (fn(i, end)) return true;
        i = end;
        continue;
      }
    }
    ++i;
  }
  return false;
}

// The first note-target phrase: a preposition, optionally "the"/"my", then a wiki link, a
// double-quoted name or a note path.
std::optional<_phrase> _note_target(std::string_view t) {
  std::optional<_path_index> paths;
  _next_of closers(t, "]|"), brackets(t, "]"), quotes(t, "\"");
  std::optional<_phrase> found;
  _each_preposition(t, {"to", "into", "in", "onto", "under"}, [&](std::size_t prep_begin, std::size_t prep_end) {
    // After "the" or "my" first (as a pattern would try it), then right after the preposition.
    std::size_t starts[2] = {npos, prep_end};
    for (std::string_view a : {"the", "my"})
      if (const std::size_t run = _starts_icase(t, prep_end, a) ? space_run(t, prep_end + a.size()) : 0)
        starts[0] = prep_end + a.size() + run;
    for (std::size_t p : starts) {
      if (p == npos) continue;
      const auto at = t.substr(p);
      if (at.starts_with("[[")) {
        // "[[" name "]]" or "[[" name "|" alias "]]"; the name stops at the first "]" or "|".
        const std::size_t name_end = closers.find(p + 2);
        if (name_end == npos) continue;
        const std::size_t close = t[name_end] == '|' ? brackets.find(name_end + 1) : name_end;
        if (close == npos || t.substr(close, 2) != "]]") continue;
        found = _phrase{prep_begin, close + 2, std::string(frame::trim(t.substr(p + 2, name_end - p - 2)))};
      } else if (at.starts_with("\"")) {
        const std::size_t close = quotes.find(p + 1);
        if (close == npos) continue;
        found = _phrase{prep_begin, close + 1, std::string(frame::trim(t.substr(p + 1, close - p - 1)))};
      } else if (_name_char(t, p, false)) {
        if (!paths) paths.emplace(t);
        if (std::size_t end = paths->path_end(p); end != npos) found = _phrase{prep_begin, end, std::string(t.substr(p, end - p))};
      }
      if (found) return true;
    }
    return false;
  });
  return found;
}

const frame::pattern &_daily_target() {
  static const frame::pattern p(
      R"((?<!\w)(?:to|into|in|on|under)\s+(?:(?:the|my)\s+)?)"
      R"((?:(?:today(?:'s|s|')?\s+)?(?:daily|journal)(?:\s+note)?|today(?:'s|s|')?\s+note)(?!\w))",
      "i");
  return p;
}

const frame::pattern &_anaphoric_target() {
  static const frame::pattern p(
      R"((?<!\w)(?:to|into|in|onto)\s+(?:it|(?:the|that|this)\s+(?:note|file|page|doc|document|list|one))"
      R"(|the\s+same(?:\s+(?:note|file|page|doc|document|list|one))?)(?!\w))",
      "i");
  return p;
}

const frame::pattern &_continuation_word() {
  static const frame::pattern p(R"((?<!\w)(?:as well|also|too)(?!\w))", "i");
  return p;
}

bool _question_lead(std::string_view t) {
  static const frame::pattern p(
      R"(\W*+(?:what|why|how|who|whom|when|where|which|is|are|was|were|do|does|did|can|could|should|would)"
      R"(|will|summarise|summarize|explain|describe|tell|open|read|fetch|analyse|analyze|check|look|watch)(?!\w))",
      "i");
  return p.prefix_match(t).has_value();
}

bool _generative_start(std::string_view t) {
  static const frame::pattern p(
      R"((?:some\s+(?:\w+\s+)?)?(?:list|summary|breakdown|overview|recap|outline|explanation|description|writeup|info)"
      R"(|details|(?:example|idea|suggestion|tip|reason|benefit|pro|con|step|point|paragraph|sentence)s?)(?!\w))",
      "i");
  return p.prefix_match(t).has_value();
}

// The text with its links blanked out, white space collapsed, trimmed.
std::string _without_links(std::string_view t) {
  std::string blanked;
  std::size_t last = 0;
  for (auto [b, e] : link_ranges(t)) {
    blanked.append(t.substr(last, b - last));
    blanked += ' ';
    last = e;
  }
  blanked.append(t.substr(last));
  return std::string(frame::trim(collapse_spaces(blanked)));
}

// Blank-separated words of a collapsed, trimmed text.
std::size_t _word_count(std::string_view s) {
  if (s.empty()) return 0;
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), ' ')) + 1;
}

std::string _blank_out(std::string_view s, std::size_t begin, std::size_t end) {
  std::string out(s.substr(0, begin));
  out += ' ';
  out.append(s.substr(end));
  return out;
}

}  // namespace

std::optional<capture_request> capture_plan(std::string_view text, bool last_capture_daily,
                                            const std::optional<std::string> &last_url, std::string_view daily_path,
                                            const std::optional<std::string> &last_note, bool last_note_fresh) {
  auto msg = statement(text);
  if (!msg) return std::nullopt;
  const auto links = find_links(*msg);
  const auto work = frame::trim(strip_fillers(*msg));

  static const frame::pattern verb(
      R"(\s*(?:add|append|log|save|put|jot|note|drop|stick|throw|toss|capture|record)(?!\w))", "i");
  const auto vm = verb.prefix_match(work);
  const bool has_verb = vm.has_value();
  const std::string_view rest = has_verb ? frame::trim(work.substr(vm->end())) : work;

  std::optional<std::string> note_target;
  if (auto nt = _note_target(work); nt && !nt->name.empty())
    note_target = frame::ends_with_icase_ascii(nt->name, ".md") ? nt->name : nt->name + ".md";
  const bool daily = _daily_target().contains(work);
  const bool anaphoric = last_note && !note_target && !daily && _anaphoric_target().contains(work);
  bool link_paste = false;
  if (!links.empty() && !note_target) {
    const std::string others = _without_links(*msg);
    link_paste = _word_count(others) <= 6 && !_question_lead(others);
  }
  const bool continuation = last_capture_daily && has_verb && !daily && !note_target &&
                            (_continuation_word().contains(rest) || (!links.empty() && _word_count(_without_links(rest)) <= 4));

  std::string target;
  if (note_target && has_verb) target = *note_target;
  else if (has_verb && anaphoric) target = *last_note;
  else if (has_verb && last_note && last_note_fresh && !note_target && !daily && !link_paste && !continuation)
    target = *last_note;
  else if (link_paste || (has_verb && (daily || continuation))) target = std::string(daily_path);
  else return std::nullopt;

  std::string content;
  if (!links.empty()) {
    for (const auto &l : links) {
      if (!content.empty()) content += '\n';
      content += clean_link(l);
    }
  } else {
    std::string c(rest);
    if (note_target)
      if (auto nt = _note_target(c)) c = _blank_out(c, nt->begin, nt->end);
    if (auto d = _daily_target().search(c)) c = _blank_out(c, d->begin(), d->end());
    if (anaphoric)
      if (auto a = _anaphoric_target().search(c)) c = _blank_out(c, a->begin(), a->end());
    std::string_view trimmed = frame::trim(c);
    static const frame::pattern reference(
        R"((?>\W+|(?:this|that|the|an|a|please|pls|link|url|video|clip|note|it|here|soundtrack)(?!\w))*+)", "i");
    std::string cleaned(trimmed);
    if (auto r = reference.prefix_match(trimmed); r && r->end() > 0) cleaned.assign(1, ' ').append(trimmed.substr(r->end()));
    cleaned = _continuation_word().replace_all(cleaned, "");
    const std::string collapsed = collapse_spaces(cleaned);
    const auto body = strip_chars(collapsed, STRIP_SET);
    if (_generative_start(body)) return std::nullopt;
    if (!body.empty()) content = std::string(body);
    else if (last_url) content = *last_url;
    else return std::nullopt;
  }
  return capture_request{target, content, target == daily_path};
}

}  // namespace ossel::assistant
