// Tag search and the tag list: hashtags written inline, and tags named on tag-list lines.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ossel::vault {

// Up to `limit` vault paths, in walk order, of notes outside the System subtree that carry the
// tag (leading '#' dropped; an empty tag finds nothing): inline as "#tag" with matching letter
// case, or as a whole word on a "tags:" or "-" line with letter case ignored.
std::vector<std::string> search_tag(std::string_view tag, std::int64_t limit = 50);

// Every inline hashtag of the vault (System included) with its number of occurrences, most
// frequent first, equal counts in character-code order of the tag.
std::vector<std::pair<std::string, std::size_t>> list_tags();

}  // namespace ossel::vault
