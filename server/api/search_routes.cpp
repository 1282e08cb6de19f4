#include "server/api/search_routes.h"

#include <algorithm>

#include "server/api/version_tags.h"
#include "server/frame/text.h"
#include "server/vault/alias_list.h"
#include "server/vault/conflict_names.h"
#include "server/vault/listing.h"
#include "server/vault/search.h"
#include "server/vault/tags.h"
#include "server/vault/walk.h"

namespace ossel::api {

namespace {

using frame::ordered_json;

// A JSON array of strings, built without a DOM node per entry: a listing of a large vault
// is tens of thousands of paths.
void _append_string(std::string &out, const std::string &s) {
  // Plain paths go out as they are; anything that needs escaping takes the JSON writer.
  const bool plain = std::all_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
  });
  if (plain) {
    out += '"';
    out += s;
    out += '"';
  } else {
    out += frame::dump_line(s);
  }
}

std::string _string_array(const std::vector<std::string> &items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    _append_string(out, items[i]);
  }
  out += ']';
  return out;
}

// The listing carries an ETag (the note names' hash); a request naming it gets a bodiless 304
// without the notes being walked.
// With "aliases=1" the listing adds the aliases notes list in their front matter; their text can
// change while the names stay, so the tag is then the body's own hash.
void notes_with_aliases(const frame::request &req, frame::response &res) {
  std::string body = "{\"notes\":" + _string_array(vault::list_notes()) + ",\"aliases\":{";
  bool first = true;
  for (const auto &[path, names] : vault::list_aliases()) {
    if (!first) body += ',';
    first = false;
    _append_string(body, path);
    body += ':' + _string_array(names);
  }
  body += "}}";
  const std::string tag = body_tag(body);
  res.set_header("ETag", tag);
  if (etag_matches(req.get_header_value("If-None-Match"), tag)) {
    res.status = 304;
    return;
  }
  res.status = 200;
  res.set_content(body, frame::json_type);
}

void notes_route(const frame::request &req, frame::response &res) {
  res.set_header("Cache-Control", "no-cache");
  res.set_header("Access-Control-Expose-Headers", "ETag");
  if (req.get_param_value("aliases") == "1") return notes_with_aliases(req, res);
  // Taken before the walk: should a note come or go meanwhile, the next check sees a new tag.
  const std::string tag = listing_tag();
  res.set_header("ETag", tag);
  if (etag_matches(req.get_header_value("If-None-Match"), tag)) {
    res.status = 304;
    return;
  }
  // Written while walking, so the listing of a large vault is never held twice.
  std::string body = "{\"notes\":[";
  bool first = true;
  vault::walk_notes([&](const std::string &p) {
    if (!first) body += ',';
    first = false;
    _append_string(body, p);
  });
  body += "]}";
  res.status = 200;
  res.set_content(body, frame::json_type);
}

void search_route(const frame::request &req, frame::response &res) {
  frame::query_reader in(req);
  const std::string q = in.str("q");
  const std::int64_t limit = in.opt_int("limit").value_or(50);
  // Off unless asked: the query is matched as written, as it always was.
  const bool all_words = in.opt_bool("all_words").value_or(false);
  in.done();
  const std::string trimmed(frame::trim(q));
  ordered_json hits = ordered_json::array();
  if (!trimmed.empty() && trimmed.front() == '#') {
    for (auto &path : vault::search_tag(trimmed, limit)) hits.push_back({{"path", std::move(path)}, {"snippet", ""}});
  } else if (!trimmed.empty()) {
    for (auto &r : all_words ? vault::search_all_words(trimmed, limit) : vault::search(trimmed, limit))
      hits.push_back({{"path", std::move(r.filename)}, {"snippet", std::move(r.snippet)}});
  }
  for (auto &hit : hits)
    if (const auto of = vault::conflict_of(hit["path"].get<std::string>())) hit["conflict_of"] = *of;
  frame::reply_json(res, ordered_json{{"q", trimmed}, {"results", std::move(hits)}});
}

void search_tags_route(const frame::request &req, frame::response &res) {
  frame::query_reader in(req);
  const std::string tag = in.str("tag");
  const std::int64_t limit = in.opt_int("limit").value_or(100);
  in.done();
  const std::size_t hashes = std::min(tag.find_first_not_of('#'), tag.size());
  frame::reply_json(res, ordered_json{{"tag", tag.substr(hashes)}, {"notes", vault::search_tag(tag, limit)}});
}

void tags_route(const frame::request &, frame::response &res) {
  ordered_json tags = ordered_json::array();
  for (auto &[tag, count] : vault::list_tags()) tags.push_back(ordered_json::array({tag, count}));
  frame::reply_json(res, ordered_json{{"tags", std::move(tags)}});
}

void folders_route(const frame::request &, frame::response &res) {
  res.status = 200;
  res.set_content("{\"folders\":" + _string_array(vault::list_folders()) + "}", frame::json_type);
}

void folder_route(const frame::request &req, frame::response &res) {
  frame::query_reader in(req);
  const std::string path = in.opt_str("path").value_or("");
  // Extra members only on request: times for the browser's "recent" order, and first tags (a read
  // of every note) for its "color" order. The plain reply stays as it always was.
  const bool with_times = in.opt_str("mtime").value_or("") == "1";
  const bool with_tags = in.opt_str("tags").value_or("") == "1";
  in.done();
  ordered_json items = ordered_json::array();
  for (auto &e : vault::list_folder_contents(path)) {
    ordered_json item = {{"name", e.name}, {"kind", e.kind}};
    if (with_times) item["mtime"] = e.mtime;
    const bool root = path.empty() || path == "." || path == "/";
    const std::string note_path = root ? e.name : path + "/" + e.name;
    if (with_tags && e.kind == "note") item["tag"] = vault::first_tag(note_path);
    if (e.kind == "note")
      if (const auto of = vault::conflict_of(note_path)) item["conflict_of"] = *of;
    items.push_back(std::move(item));
  }
  frame::reply_json(res, ordered_json{{"path", path}, {"items", std::move(items)}});
}

}  // namespace

void register_search_routes(frame::router &r) {
  r.get("/notes",       notes_route);
  r.get("/search",      search_route);
  r.get("/search/tags", search_tags_route);
  r.get("/tags",        tags_route);
  r.get("/folders",     folders_route);
  r.get("/folder",      folder_route);
}

}  // namespace ossel::api
