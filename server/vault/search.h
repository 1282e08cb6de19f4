// Full-text search over every note outside the System subtree, ranked, with snippets.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ossel::vault {

struct search_result {
  std::string filename;  // the vault path
  std::string snippet;   // about 200 characters either side of the first match
};

// Up to `limit` notes holding the trimmed query (letter case ignored), best first: one point per
// occurrence, 1000 when the file name holds it, 100 when a heading line does; equal scores keep
// walk order. Occurrences on attribution lines do not count. Every note is read on every call.
std::vector<search_result> search(std::string_view query, std::int64_t limit = 10);

// Like `search`, but the trimmed query is split at white space and a note matches when it holds
// every word, in any order and anywhere (letter case ignored as above). A note's score is the sum of
// each word's points, 1000 when the file name holds every word; the snippet is around the earliest
// occurrence of any word.
std::vector<search_result> search_all_words(std::string_view query, std::int64_t limit = 10);

}  // namespace ossel::vault
