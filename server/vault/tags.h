// Tag search and the tag list, over the tags the note reading finds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ossel::vault {

// Up to `limit` vault paths, in walk order, of notes outside the System subtree that carry the
// tag (leading '#' dropped; an empty tag finds nothing), inline or in their front matter's tags
// key, letter case ignored.
std::vector<std::string> search_tag(std::string_view tag, std::int64_t limit = 50);

// Every tag of the vault (System included) with its number of occurrences, spellings that differ
// only in letter case counted as one (shown as written most often); most frequent first, equal
// counts in character-code order of the tag.
std::vector<std::pair<std::string, std::size_t>> list_tags();

}  // namespace ossel::vault
