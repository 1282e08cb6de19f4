// A compiled PCRE2 pattern (UTF and Unicode properties always on) with a match limit,
// so a hostile input can never make a match run away.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ossel::frame {

// One match: the whole match and its groups as byte ranges into the subject.
struct match {
  struct group {
    std::size_t begin = 0, end = 0;
    bool matched = false;
  };
  std::string_view subject;
  std::vector<group> groups;  // groups[0] is the whole match

  bool has(std::size_t i) const { return i < groups.size() && groups[i].matched; }
  std::string_view view(std::size_t i) const;
  std::string str(std::size_t i) const { return std::string(view(i)); }
  std::size_t begin(std::size_t i = 0) const { return groups[i].begin; }
  std::size_t end(std::size_t i = 0) const { return groups[i].end; }
};

class pattern {
 public:
  // Flags: i = caseless, m = multiline, s = dotall, x = extended. Throws std::invalid_argument on a bad pattern.
  explicit pattern(std::string_view source, std::string_view flags = "");
  ~pattern();
  pattern(const pattern &) = delete;
  pattern &operator=(const pattern &) = delete;

  // First match at or after byte `start`; a match limit hit counts as no match.
  std::optional<match> search(std::string_view subject, std::size_t start = 0) const;
  // Match anchored at the start and at the end of the subject.
  std::optional<match> full_match(std::string_view subject) const;
  // Match anchored at the start only.
  std::optional<match> prefix_match(std::string_view subject) const;
  bool contains(std::string_view subject) const { return search(subject).has_value(); }
  std::vector<match> find_all(std::string_view subject) const;
  // Replaces every match with what `fn` returns for it.
  std::string replace_all(std::string_view subject, const std::function<std::string(const match &)> &fn) const;
  std::string replace_all(std::string_view subject, std::string_view replacement) const;

 private:
  std::optional<match> _run(std::string_view subject, std::size_t start, unsigned options) const;
  struct impl;
  std::unique_ptr<impl> _impl;
};

}  // namespace ossel::frame
