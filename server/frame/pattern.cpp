#include "server/frame/pattern.h"

#include "server/frame/text.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace ossel::frame {

namespace {
// Generous for real text, small enough that no planner input can spin for long.
constexpr uint32_t kMatchLimit = 1'000'000;
constexpr uint32_t kDepthLimit = 10'000;
}  // namespace

std::string_view match::view(std::size_t i) const {
  if (!has(i)) return {};
  return subject.substr(groups[i].begin, groups[i].end - groups[i].begin);
}

struct pattern::impl {
  pcre2_code *code = nullptr;
  pcre2_match_context *mctx = nullptr;
};

pattern::pattern(std::string_view source, std::string_view flags) : _impl(std::make_unique<impl>()) {
  uint32_t opts = PCRE2_UTF | PCRE2_UCP;
  for (char f : flags) {
    if (f == 'i') opts |= PCRE2_CASELESS;
    else if (f == 'm') opts |= PCRE2_MULTILINE;
    else if (f == 's') opts |= PCRE2_DOTALL;
    else if (f == 'x') opts |= PCRE2_EXTENDED;
  }
  int err = 0;
  PCRE2_SIZE off = 0;
  _impl->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), opts, &err, &off, nullptr);
  if (!_impl->code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    throw std::invalid_argument("bad pattern at " + std::to_string(off) + ": " + reinterpret_cast<char *>(buf));
  }
  pcre2_jit_compile(_impl->code, PCRE2_JIT_COMPLETE);  // optional speed-up; falls back silently
  _impl->mctx = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(_impl->mctx, kMatchLimit);
  pcre2_set_depth_limit(_impl->mctx, kDepthLimit);
}

pattern::~pattern() {
  if (_impl) {
    pcre2_match_context_free(_impl->mctx);
    pcre2_code_free(_impl->code);
  }
}

std::optional<match> pattern::_run(std::string_view subject, std::size_t start, unsigned options) const {
  if (start > subject.size()) return std::nullopt;
  // Match data per call keeps one pattern usable from many threads at once.
  pcre2_match_data *md = pcre2_match_data_create_from_pattern(_impl->code, nullptr);
  // Subjects are not checked for UTF-8 validity here: callers decode files first, and
  // PCRE2_NO_UTF_CHECK on invalid input is undefined, so keep the check on.
  const int rc = pcre2_match(_impl->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                             options, md, _impl->mctx);
  if (rc < 0) {
    pcre2_match_data_free(md);
    return std::nullopt;
  }
  const uint32_t n = pcre2_get_ovector_count(md);
  PCRE2_SIZE *ov = pcre2_get_ovector_pointer(md);
  match m;
  m.subject = subject;
  m.groups.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    if (ov[2 * i] == PCRE2_UNSET) continue;
    m.groups[i] = {ov[2 * i], ov[2 * i + 1], true};
  }
  pcre2_match_data_free(md);
  return m;
}

std::optional<match> pattern::search(std::string_view subject, std::size_t start) const {
  return _run(subject, start, 0);
}

std::optional<match> pattern::full_match(std::string_view subject) const {
  return _run(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

std::optional<match> pattern::prefix_match(std::string_view subject) const { return _run(subject, 0, PCRE2_ANCHORED); }

std::vector<match> pattern::find_all(std::string_view subject) const {
  std::vector<match> out;
  // PCRE2 checks the UTF-8 of the rest of the subject on every call, which makes many matches in
  // a long text quadratic: check it once here (invalid text never matches) and skip it per call.
  if (!utf8_valid(subject)) return out;
  std::size_t pos = 0;
  while (pos <= subject.size()) {
    auto m = _run(subject, pos, PCRE2_NO_UTF_CHECK);
    if (!m) break;
    std::size_t next = m->end();
    if (m->end() == m->begin()) {
      // Empty match: step over one whole character so we never loop or split a sequence.
      next = m->end() + 1;
      while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80) ++next;
    }
    out.push_back(std::move(*m));
    pos = next;
  }
  return out;
}

std::string pattern::replace_all(std::string_view subject, const std::function<std::string(const match &)> &fn) const {
  std::string out;
  std::size_t last = 0;
  for (const auto &m : find_all(subject)) {
    out.append(subject.substr(last, m.begin() - last));
    out += fn(m);
    last = m.end();
  }
  out.append(subject.substr(last));
  return out;
}

std::string pattern::replace_all(std::string_view subject, std::string_view replacement) const {
  return replace_all(subject, [&](const match &) { return std::string(replacement); });
}

}  // namespace ossel::frame
