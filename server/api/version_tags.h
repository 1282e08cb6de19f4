// Version tags for cheap change checks: a reply carries an ETag, and a request whose If-None-Match
// names it gets a bodiless 304.
#pragma once
#include <string>
#include <string_view>

namespace ossel::api {

// True when an If-None-Match header value names `tag` (a list, weak forms and "*" included).
bool etag_matches(std::string_view if_none_match, std::string_view tag);

// The version tag of the vault's note listing: the hash of every note name outside dot-folders,
// read from the folders alone (no note is opened or even looked up), so it changes exactly when a
// note is added, renamed or removed. A folder is read again only when its modification time moved,
// so a check of an unchanged vault costs one look at each folder, not at each note.
std::string listing_tag();

// The tag of a reply body: its quoted SHA-256.
std::string body_tag(std::string_view body);

}  // namespace ossel::api
