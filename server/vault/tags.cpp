/*
 * Finds the notes that carry a tag and counts every tag in the vault. Both functions read notes
 * through scan_notes, which calls back from several worker threads. Each worker writes only its
 * own slot of a per-worker vector, so the callbacks need no lock, and the slots are merged after
 * the scan returns.
 */
#include "server/vault/tags.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "server/vault/conflict_names.h"
#include "server/vault/find_text.h"
#include "server/vault/note_index.h"
#include "server/vault/walk.h"

namespace ossel::vault {

std::vector<std::string> search_tag(std::string_view tag, std::int64_t limit) {
  // find_first_not_of gives npos when the tag is all '#', and min clamps that to the size. So "##"
  // yields an empty name, while "#Foo" drops one hash and leaves "Foo".
  const std::size_t hashes = std::min(tag.find_first_not_of('#'), tag.size());
  const std::string name = valid_utf8(tag.substr(hashes));
  if (name.empty() || limit <= 0) return {};
  const std::string want = tag_key(name);

  // Indexed by the worker number scan_notes passes, so no two threads share a vector.
  std::vector<std::vector<std::pair<std::size_t, std::string>>> hits(SCAN_THREADS);
  scan_notes([](const std::string &p) { return !in_system_folder(p); },
             [&](unsigned worker, std::size_t position, const std::string &path, std::string_view text) {
               for (const auto &t : note_tags(text))
                 if (tag_key(t) == want) {
                   hits[worker].emplace_back(position, path);
                   // Stops at the first matching tag, so a note carrying the tag twice is listed
                   // once.
                   return;
                 }
             });
  std::vector<std::pair<std::size_t, std::string>> all;
  for (auto &h : hits) all.insert(all.end(), std::make_move_iterator(h.begin()), std::make_move_iterator(h.end()));
  // Sorting by walk position restores walk order whichever worker read each note.
  std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  const auto want_n = static_cast<std::size_t>(std::min<std::int64_t>(limit, std::numeric_limits<std::int32_t>::max()));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < all.size() && i < want_n; ++i) out.push_back(std::move(all[i].second));
  return out;
}

std::vector<std::pair<std::string, std::size_t>> list_tags() {
  // Per tag key: how often each spelling occurs.
  using spellings = std::unordered_map<std::string, std::size_t>;
  std::vector<std::unordered_map<std::string, spellings>> counts(SCAN_THREADS);
  // A conflict copy repeats its note's tags: counting it would count them twice.
  scan_notes([](const std::string &p) { return !is_conflict_copy(p); },
             [&](unsigned worker, std::size_t, const std::string &, std::string_view text) {
               auto &mine = counts[worker];
               for (const auto &t : note_tags(text)) ++mine[tag_key(t)][t];
             });
  // Worker 0's map collects all counts.
  auto &total = counts[0];
  for (std::size_t w = 1; w < counts.size(); ++w)
    for (auto &[key, forms] : counts[w])
      for (auto &[form, n] : forms) total[key][form] += n;
  std::vector<std::pair<std::string, std::size_t>> out;
  out.reserve(total.size());
  for (const auto &[key, forms] : total) {
    // The tag is shown as it is written most often (the first in character-code order on a tie).
    const std::string *shown = nullptr;
    std::size_t best = 0, sum = 0;
    for (const auto &[form, n] : forms) {
      sum += n;
      // With "Foo" seen 2 times and "foo" seen 2 times, "Foo" wins because 'F' sorts before 'f'.
      if (!shown || n > best || (n == best && form < *shown)) {
        shown = &form;
        best = n;
      }
    }
    // shown is set here, because every key was created together with at least one spelling.
    out.emplace_back("#" + *shown, sum);
  }
  std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  return out;
}

}  // namespace ossel::vault
