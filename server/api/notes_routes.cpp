#include "server/api/notes_routes.h"

#include "server/api/version_tags.h"
#include "server/frame/text.h"
#include "server/vault/daily.h"
#include "server/vault/logs.h"
#include "server/vault/note_ops.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"

namespace ossel::api {

using frame::domain_error;
using frame::fault_kind;
using frame::ordered_json;

namespace {

struct NoteSaveReq {
  std::string path;
  std::string content;
  std::optional<std::string> base;  // hash of the text the editor started from
};

struct NoteRenameReq {
  std::string path;
  std::string new_name;
};

// The note's version tag is the quoted SHA-256 of its text: the same hash a save names as its base,
// so the page can compute the tag of the text it holds and ask with If-None-Match whether the note
// changed, getting a bodiless 304 while it did not.
void read_note_route(const httplib::Request &req, httplib::Response &res) {
  const std::string path = frame::query_str(req, "path");
  if (!vault::exists(path)) throw domain_error(fault_kind::NOT_FOUND, "note not found: " + path);
  std::string content = vault::read_note(path);
  const std::string tag = body_tag(content);
  res.set_header("ETag", tag);
  res.set_header("Cache-Control", "no-cache");
  res.set_header("Access-Control-Expose-Headers", "ETag");
  if (etag_matches(req.get_header_value("If-None-Match"), tag)) {
    res.status = 304;
    return;
  }
  // Written straight from the text read: a large note is neither copied into a JSON value nor
  // escaped a byte at a time.
  std::string text = "{\"path\":";
  text.reserve(content.size() + path.size() + 32);
  frame::append_json_string(text, path);
  text += ",\"content\":";
  frame::append_json_string(text, content);
  text += '}';
  frame::reply_json_text(res, std::move(text));
}

void save_note_route(const httplib::Request &req, httplib::Response &res) {
  NoteSaveReq r;
  {
    frame::body_reader b(req);
    r.path = b.str("path");
    r.content = b.str("content");
    r.base = b.opt_str("base");
    b.done();
  }
  reply_save(res, r.path, vault::save_note(r.path, r.content, r.base), "note edited");
}

void delete_note_route(const httplib::Request &req, httplib::Response &res) {
  const std::string path = frame::query_str(req, "path");
  const bool removed = vault::remove_note(path);
  if (removed) vault::log_activity("note deleted", path);
  frame::reply_json(res, ordered_json{{"ok", true}, {"removed", removed}});
}

std::string _clean_folder_path(std::string_view raw) {
  std::string_view p = frame::trim(raw);
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  while (!p.empty() && p.front() == '\\') p.remove_prefix(1);
  while (!p.empty() && p.back() == '\\') p.remove_suffix(1);
  return std::string(p);
}

void make_folder_route(const httplib::Request &req, httplib::Response &res) {
  const std::string path = _clean_folder_path(frame::query_str(req, "path"));
  if (path.empty()) throw domain_error(fault_kind::BAD_INPUT, "path required");
  if (!vault::make_folder(path)) throw domain_error(fault_kind::BAD_INPUT, "invalid folder path");
  vault::log_activity("folder created", path);
  frame::reply_json(res, ordered_json{{"ok", true}, {"path", path}});
}

void delete_folder_route(const httplib::Request &req, httplib::Response &res) {
  const std::string path = frame::query_str(req, "path");
  const bool removed = vault::delete_folder(path);
  if (removed) vault::log_activity("folder deleted", path);
  frame::reply_json(res, ordered_json{{"ok", true}, {"removed", removed}});
}

void rename_note_route(const httplib::Request &req, httplib::Response &res) {
  NoteRenameReq r;
  {
    frame::body_reader b(req);
    r.path = b.str("path");
    r.new_name = b.str("new_name");
    b.done();
  }
  const std::string renamed = vault::rename_note(r.path, r.new_name);
  vault::log_activity("note renamed", r.path + " \u2192 " + renamed);
  frame::reply_json(res, ordered_json{{"path", renamed}});
}

void create_daily_route(const httplib::Request &, httplib::Response &res) {
  const auto now = vault::local_now();
  const std::string path = vault::daily_path(now);
  switch (vault::ensure_daily(path, now)) {
    case vault::daily_outcome::CREATED:
      return frame::reply_json(res, ordered_json{{"path", path}, {"upgraded", false}, {"created", true}});
    case vault::daily_outcome::COMPLETE: return frame::reply_json(res, ordered_json{{"path", path}, {"upgraded", false}});
    case vault::daily_outcome::UPGRADED: return frame::reply_json(res, ordered_json{{"path", path}, {"upgraded", true}});
    case vault::daily_outcome::UNCHANGED: break;
  }
  frame::reply_json(res, ordered_json{{"path", path}});
}

// The note view's lock button: writes the privacy line into the note's metadata header.
void privacy_route(const httplib::Request &req, httplib::Response &res) {
  frame::query_reader q(req);
  const std::string path = q.str("path");
  const std::string value = q.str("value");
  q.done();
  vault::set_privacy(path, value);
  frame::reply_json(res, ordered_json{{"path", path}, {"privacy", value}});
}

void daily_route(const httplib::Request &, httplib::Response &res) {
  const std::string path = vault::daily_path();
  frame::reply_json(res, ordered_json{{"path", path}, {"exists", vault::exists(path)}});
}

}  // namespace

void reply_save(httplib::Response &res, const std::string &path, std::optional<std::string> conflict,
                std::string_view activity) {
  if (conflict) {
    std::string text = "{\"detail\":\"note changed on disk\",\"content\":";
    text.reserve(conflict->size() + 128);
    frame::append_json_string(text, *conflict);
    text += ",\"base\":\"" + vault::text_sha256(*conflict) + "\"}";
    return frame::reply_json_text(res, std::move(text), 409);
  }
  vault::log_activity(activity, path);
  frame::reply_json(res, ordered_json{{"path", path}, {"saved", true}});
}

void register_notes_routes(frame::router &r) {
  r.get ("/note",               read_note_route);
  r.post("/note/save",          save_note_route);
  r.del ("/note",               delete_note_route);
  r.post("/folder",             make_folder_route);
  r.del ("/folder",             delete_folder_route);
  r.post("/note/rename",        rename_note_route);
  r.post("/note/privacy",       privacy_route);
  r.post("/note/create-daily",  create_daily_route);
  r.get ("/daily",              daily_route);
}

}  // namespace ossel::api
