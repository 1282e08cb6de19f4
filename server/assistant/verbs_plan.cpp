// Planners of the reminder, check-off, memory and show-daily verbs, and the pieces of grammar
// every planner shares. Patterns anchor where the grammar anchors; where a lazy regex would
// rescan long white-space runs quadratically, the tail of a form is read by code instead.
#include "server/assistant/verbs_plan.h"

#include <algorithm>
#include <charconv>
#include <tuple>

#include "server/assistant/verbs_text.h"
#include "server/frame/pattern.h"
#include "server/frame/text.h"

namespace ossel::assistant {

namespace chr = std::chrono;
using namespace verb_text;

std::optional<std::string_view> statement(std::string_view text) {
  if (!frame::utf8_valid(text)) return std::nullopt;
  const auto t = frame::trim(text);
  if (t.empty() || t.back() == '?') return std::nullopt;
  return t;
}

// Fillers, links and (in the capture planner) prepositions are read by hand rather than with
// find_all: a message can hold tens of thousands of them, and one pattern call per match costs
// more than the whole scan.
std::string_view strip_fillers(std::string_view text) {
  static constexpr std::string_view fillers[] = {"just", "okay", "ok",  "pls", "please", "hey",  "yo",
                                                 "yeah", "yep",  "yes", "so",  "and",    "also", "ossel"};
  std::size_t i = 0;
  for (bool more = true; more;) {
    more = false;
    for (auto w : fillers) {
      if (!frame::starts_with_icase_ascii(text.substr(i), w)) continue;
      std::size_t j = i + w.size();
      if (j < text.size() && (text[j] == ',' || text[j] == ':')) ++j;
      const std::size_t run = space_run(text, j);
      if (run == 0) continue;
      i = j + run;
      more = true;
      break;
    }
  }
  return text.substr(i);
}

std::vector<std::pair<std::size_t, std::size_t>> link_ranges(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t i = 0;
  while (i + 7 < text.size()) {
    std::size_t at = text.find_first_of("hH", i);
    if (at == std::string_view::npos) break;
    // ASCII case folding by hand: this runs once per "h" of a long message.
    auto is = [&](std::size_t k, char lower) { return k < text.size() && (text[k] | 0x20) == lower; };
    std::size_t j = 0;
    if (is(at + 1, 't') && is(at + 2, 't') && is(at + 3, 'p')) {
      const std::size_t colon = is(at + 4, 's') ? at + 5 : at + 4;
      if (text.substr(colon, 3) == "://") j = colon + 3;
    }
    if (j == 0) {
      i = at + 1;
      continue;
    }
    std::size_t k = j;
    while (k < text.size()) {
      std::size_t next = k;
      if (frame::is_space(frame::utf8_next(text, next))) break;
      k = next;
    }
    if (k > j) out.emplace_back(at, k);
    i = k > j ? k : at + 1;
  }
  return out;
}

std::vector<std::string> find_links(std::string_view text) {
  std::vector<std::string> out;
  if (!frame::utf8_valid(text)) return out;
  for (auto [b, e] : link_ranges(text)) out.emplace_back(text.substr(b, e - b));
  return out;
}

std::string clean_link(std::string_view link) {
  while (!link.empty() && std::string_view(".,);]").find(link.back()) != std::string_view::npos)
    link.remove_suffix(1);
  return std::string(link);
}

// ---- Verb 1: reminder ----------------------------------------------------------------------

namespace {

// Applies the am/pm rules; nothing when the minutes cannot be a clock.
std::optional<std::pair<int, int>> _resolve_clock(const frame::match &m, std::size_t hour_group,
                                                  std::size_t minute_group, std::size_t ampm_group) {
  int h = 0, mi = 0;
  const auto hs = m.view(hour_group);
  std::from_chars(hs.data(), hs.data() + hs.size(), h);
  if (m.has(minute_group)) {
    const auto ms = m.view(minute_group);
    std::from_chars(ms.data(), ms.data() + ms.size(), mi);
  }
  if (mi > 59) return std::nullopt;
  const std::string ampm = frame::to_lower(m.view(ampm_group));
  if (ampm == "pm" && h < 12) h += 12;
  else if (ampm == "am" && h == 12) h = 0;
  else if (ampm.empty() && h >= 1 && h <= 7) h += 12;
  return std::pair{h % 24, mi};
}

// The reminder time and the byte range of the phrase that gave it; nothing when no rule finds
// a time, or when the time found cannot be (minutes above 59, a date past year 9999).
struct _found_time {
  local_dt when;
  std::size_t begin = 0, end = 0;
};

std::optional<_found_time> _find_time(std::string_view tail, local_dt now, bool &failed) {
  static const frame::pattern tomorrow(
      R"((?<!\w)tomorrow(?:\s+at\s+(\d{1,2})(?::(\d{2}))?(?:\s*(am|pm))?)?(?!\w))", "i");
  static const frame::pattern in(
      R"((?<!\w)in\s+(?:(?:like|about|around|roughly|maybe)\s+)?(\d++)\s*(minutes|minute|mins|min|hours|hour|hr|h)(?!\w))",
      "i");
  static const frame::pattern at(
      R"((?<!\w)at\s+(?:(?:like|about|around|roughly|maybe)\s+)?(\d{1,2})(?::(\d{2}))?\s*(am|pm)?(?!\w))", "i");

  const auto today = day::date_of(now);
  if (auto m = tomorrow.search(tail)) {
    int h = 9, mi = 0;
    if (m->has(1)) {
      auto clock = _resolve_clock(*m, 1, 2, 3);
      if (!clock) return failed = true, std::nullopt;
      std::tie(h, mi) = *clock;
    }
    return _found_time{day::at_time(today + chr::days(1), h, mi), m->begin(), m->end()};
  }
  if (auto m = in.search(tail)) {
    const auto digits = m->view(1);
    std::int64_t n = 0;
    // Beyond a billion units the date leaves the calendar anyway.
    if (digits.size() > 10 || std::from_chars(digits.data(), digits.data() + digits.size(), n).ec != std::errc() ||
        n > 1'000'000'000)
      return failed = true, std::nullopt;
    const bool minutes = frame::starts_with_icase_ascii(m->view(2), "min");
    // Up to the whole minute: "in 10 min" said at 12:00:45 fires at 12:11, never a moment early.
    const auto when = local_dt(chr::ceil<chr::minutes>(now)) + chr::minutes(minutes ? n : n * 60);
    if (chr::year_month_day(day::date_of(when)).year() > chr::year(9999)) return failed = true, std::nullopt;
    return _found_time{when, m->begin(), m->end()};
  }
  if (auto m = at.search(tail)) {
    auto clock = _resolve_clock(*m, 1, 2, 3);
    if (!clock) return failed = true, std::nullopt;
    auto when = day::at_time(today, clock->first, clock->second);
    if (when <= now) when += chr::days(1);
    return _found_time{when, m->begin(), m->end()};
  }
  return std::nullopt;
}

}  // namespace

std::optional<reminder_request> reminder_plan(std::string_view text, local_dt now) {
  auto msg = statement(text);
  if (!msg) return std::nullopt;
  static const frame::pattern trigger(
      R"(\s*(?:please\s+|can\s+(?:you\s+)?|could\s+(?:you\s+)?|hey\s+|ossel[,\s]+)?)"
      R"((?:set\s+(?:a\s+)?reminder(?:\s+(?:to|for|that|about))?|remind(?:\s+me)?(?:\s+(?:to|that|about))?)\s+(.+))",
      "is");
  auto m = trigger.full_match(*msg);
  if (!m) return std::nullopt;
  const auto tail = m->view(1);

  bool failed = false;
  auto found = _find_time(tail, now, failed);
  if (!found) return std::nullopt;

  std::string rest(tail.substr(0, found->begin));
  rest.append(tail.substr(found->end));
  std::string_view t = frame::trim(rest);
  static const frame::pattern lead_word(R"((?:to|that|about|for)\s+)", "i");
  if (auto lw = lead_word.prefix_match(t)) t.remove_prefix(lw->end());
  const std::string collapsed = collapse_spaces(t);
  const auto out = strip_chars(collapsed, STRIP_SET);
  if (out.empty()) return std::nullopt;
  return reminder_request{found->when, std::string(out)};
}

// ---- Verb 2: check-off ---------------------------------------------------------------------

namespace {

#define OSSEL_CHECK_LEAD \
  R"(\s*(?:(?:please|can\s+you|can|could\s+you|could|hey|ossel|just|yeah|yes|ok|sure|you\s+can|go\s+ahead\s+and)[,\s]+){0,2})"

// The one-task forms, by how the request reads.
enum class _form {
  DONE_WITH,    // "done with X", "finished X"
  I_DID,        // "I (just) did X"
  MARK,         // "mark X (as done)", "cross off X"
  CHECK_OFF,    // "check off X"
  CHECK_X_OFF,  // "check X off"
};

// Strips the optional "as done" / "off" / "complete(d)" ending of the mark and cross forms; the
// task keeps at least one character, and the ending words only count as whole words.
std::string_view _strip_done_ending(std::string_view t) {
  for (std::string_view w : {"completed", "complete", "done", "off"}) {
    if (t.size() <= w.size() || !frame::ends_with_icase_ascii(t, w)) continue;
    const std::size_t at = t.size() - w.size();
    if (word_before(t, at)) continue;
    std::string_view head = t.substr(0, at);
    const std::string_view before_space = frame::trim_right(head);
    const bool had_space = before_space.size() != head.size();
    if (had_space) {
      const std::size_t as = ends_with_word(before_space, "as");
      // "as" belongs to the ending unless it is all the task there is ("mark as done").
      if (as != std::string_view::npos && !frame::trim(before_space.substr(0, as)).empty()) return before_space.substr(0, as);
    }
    return head;
  }
  return t;
}

// Removes one politeness tail ("… thanks", "… for me") from the very end.
std::string_view _strip_politeness(std::string_view t) {
  for (std::string_view w : {"please", "pls", "thx", "thanks"}) {
    const std::size_t at = ends_with_word(t, w);
    if (at != std::string_view::npos) return t.substr(0, at);
  }
  for (auto [first, second] : {std::pair<std::string_view, std::string_view>{"for", "me"}, {"thank", "you"}}) {
    const std::size_t at = ends_with_word(t, second);
    if (at == std::string_view::npos) continue;
    const std::size_t at2 = ends_with_word(t.substr(0, at), first);
    if (at2 != std::string_view::npos) return t.substr(0, at2);
  }
  return t;
}

// The task of a one-form whose head ends at byte `start`, or nothing when the rest does not fit.
std::optional<std::string_view> _one_form_task(std::string_view msg, std::size_t start, _form form) {
  const std::string_view rest = msg.substr(start);
  const std::size_t q = std::min(rest.find_first_of(".!?\n"), rest.size());
  if (q < rest.size() && rest[q] == '\n') {
    // After the task only white space may lead to the end or to ".", "!" or "?".
    const std::size_t j = q + space_run(rest, q);
    if (j < rest.size() && std::string_view(".!?").find(rest[j]) == std::string_view::npos) return std::nullopt;
  }
  std::string_view task = frame::trim_right(rest.substr(0, q));
  if (form == _form::MARK) task = _strip_done_ending(task);
  if (form == _form::CHECK_X_OFF) {
    const std::size_t at = ends_with_word(task, "off");
    if (at == std::string_view::npos) return std::nullopt;
    task = task.substr(0, at);
  }
  return task;
}

}  // namespace

std::optional<check_off_request> complete_task_plan(std::string_view text) {
  auto msg = statement(text);
  if (!msg) return std::nullopt;

  static const frame::pattern all_form(
      OSSEL_CHECK_LEAD
      R"((?:(?:mark|check|cross)\s+(?:them|those|these)\s+all\s+(?:off|done|completed|complete))"
      R"(|(?:mark|check|cross|complete)\s+all(?:\s+of\s+them)?(?:\s+(?:off|done|completed|complete))?)"
      R"(|(?:all|everything)\s+(?:(?:is|are)\s+)?(?:done|completed|off))"
      R"(|(?:they|those|these)(?:'re|re|\s+are)\s+(?:all\s+)?(?:done|completed|off)))"
      R"(\s*[.!?]?)",
      "i");
  if (all_form.full_match(*msg)) return check_off_request{"", true};

  // Each head ends where the task starts; the task's first character may not end it.
  struct head_pattern {
    _form form;
    frame::pattern head;
  };
  static const head_pattern heads[] = {
      {_form::DONE_WITH, frame::pattern(OSSEL_CHECK_LEAD R"((?:done|finished|completed)\s+(?:with\s+)?(?=[^.!?\n]))", "i")},
      {_form::I_DID, frame::pattern(OSSEL_CHECK_LEAD R"(i\s+(?:just\s+)?(?:did|finished|completed)\s+(?=[^.!?\n]))", "i")},
      {_form::MARK, frame::pattern(OSSEL_CHECK_LEAD R"((?:mark|cross\s+off|cross\s+out)\s+(?=[^.!?\n]))", "i")},
      {_form::CHECK_OFF, frame::pattern(OSSEL_CHECK_LEAD R"(check\s+off\s+(?=[^.!?\n]))", "i")},
      {_form::CHECK_X_OFF, frame::pattern(OSSEL_CHECK_LEAD R"(check\s+(?=[^.!?\n]))", "i")},
  };
  for (const auto &[form, head] : heads) {
    auto m = head.prefix_match(*msg);
    if (!m) continue;
    auto task = _one_form_task(*msg, m->end(), form);
    if (!task) continue;
    const std::string collapsed = collapse_spaces(_strip_politeness(frame::trim(*task)));
    static constexpr std::u32string_view strip_set = U" :;,.-\u2013\u2014\"'";
    const auto match = strip_chars(collapsed, strip_set);
    if (match.empty()) return std::nullopt;
    return check_off_request{std::string(match), false};
  }
  return std::nullopt;
}

#undef OSSEL_CHECK_LEAD

// ---- Verb 3: memory ------------------------------------------------------------------------

std::optional<std::string> remember_rule(std::string_view text) {
  if (!frame::utf8_valid(text)) return std::nullopt;
  static const frame::pattern trigger(
      R"(\s*(?:remember(?:\s+(?:that|to))?|from now on|always|note to self|keep in mind)\s*[:,]?\s+([\s\S]*))", "i");
  auto m = trigger.full_match(text);
  if (!m) return std::nullopt;
  auto rule = frame::trim(m->view(1));
  while (!rule.empty() && rule.front() == '.') rule.remove_prefix(1);
  while (!rule.empty() && rule.back() == '.') rule.remove_suffix(1);
  rule = frame::trim(rule);
  if (rule.empty() || rule.back() == '?') return std::nullopt;
  return std::string(rule);
}

// ---- Verb 6: show daily --------------------------------------------------------------------

bool show_daily_decision(std::string_view text, const std::optional<local_dt> &last_show_daily) {
  if (!frame::utf8_valid(text)) return false;
  static const frame::pattern viewing(
      R"((?<!\w)(?:see|read|show|view|check|look\s+at|looking\s+at|pull\s+up|what's|whats|what\s+is|what\s+does)"
      R"(|do\s+you\s+(?:see|have)|can\s+you\s+(?:see|read|show|pull|check)|got|any)(?!\w))",
      "i");
  static const frame::pattern daily_ref(R"((?<!\w)(?:daily(?:\s+note)?|today(?:'s|s|')?\s+note)(?!\w))", "i");
  if (viewing.contains(text) && daily_ref.contains(text)) return true;
  if (!last_show_daily) return false;
  static const frame::pattern retry(
      R"(\W*+(?:(?:and|okay|ok|so|now)\W++)?(?:check|try|look|see|read|refresh|reload)?\W*+)"
      R"((?:again|now|it|that|once more)?\W*+)",
      "i");
  return retry.full_match(frame::trim(text)).has_value();
}

}  // namespace ossel::assistant
