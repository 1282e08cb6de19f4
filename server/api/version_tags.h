// Version tags for cheap change checks: a reply carries an ETag, and a request whose If-None-Match
// names it gets a bodiless 304.
#pragma once
#include <string>
#include <string_view>

namespace ossel::api {

// True when an If-None-Match header value names `tag` (a list, weak forms and "*" included).
bool etag_matches(std::string_view if_none_match, std::string_view tag);

// A stamp of every folder's modification time (dot-folders left out). Adding, removing or renaming
// a note changes its folder's time, so while the stamp stays the same the note listing does too;
// only folders are looked at, so it costs far less than the listing it stands for.
std::string folder_stamp();

// The tag of a reply body: its quoted SHA-256.
std::string body_tag(std::string_view body);

}  // namespace ossel::api
