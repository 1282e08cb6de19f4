#include "server/api/notes_routes.h"

#include <filesystem>

#include "server/api/path_refusal.h"
#include "server/api/version_tags.h"
#include "server/frame/app_paths.h"
#include "server/frame/file_lock.h"
#include "server/frame/text.h"
#include "server/vault/daily.h"
#include "server/vault/logs.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"
#include "server/vault/trash.h"

namespace ossel::api {

namespace fs = std::filesystem;
using frame::http_error;
using frame::ordered_json;
using vault::error_kind;
using vault::vault_error;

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

std::string _query_path(const httplib::Request &req) {
  frame::query_reader q(req);
  std::string path = q.str("path");
  q.done();
  return path;
}

// The note's version tag is the quoted SHA-256 of its text: the same hash a save names as its base,
// so the page can compute the tag of the text it holds and ask with If-None-Match whether the note
// changed, getting a bodiless 304 while it did not.
void read_note_route(const httplib::Request &req, httplib::Response &res) {
  const std::string path = _query_path(req);
  if (!vault::exists(path)) throw http_error(404, "note not found: " + path);
  std::string content = vault::read_note(path);
  const std::string tag = body_tag(content);
  res.set_header("ETag", tag);
  res.set_header("Cache-Control", "no-cache");
  res.set_header("Access-Control-Expose-Headers", "ETag");
  if (etag_matches(req.get_header_value("If-None-Match"), tag)) {
    res.status = 304;
    return;
  }
  frame::reply_json(res, ordered_json{{"path", path}, {"content", std::move(content)}});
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
  try {
    if (r.base) {
      if (auto current = vault::write_note_if_base(r.path, r.content, *r.base)) {
        const std::string hash = vault::text_sha256(*current);
        frame::reply_json(res,
                          ordered_json{{"detail", "note changed on disk"}, {"content", std::move(*current)}, {"base", hash}},
                          409);
        return;
      }
    } else {
      vault::write_note(r.path, r.content);
    }
  } catch (const vault::control_character_error &) {
    throw;
  } catch (const vault_error &e) {
    throw http_error(500, std::string("save failed: ") + e.what());
  }
  vault::log_activity("note edited", r.path);
  frame::reply_json(res, ordered_json{{"path", r.path}, {"saved", true}});
}

void delete_note_route(const httplib::Request &req, httplib::Response &res) {
  const std::string path = _query_path(req);
  const ordered_json gone{{"ok", true}, {"removed", false}};
  if (!vault::exists(path)) return frame::reply_json(res, gone);
  try {
    vault::delete_note(path);
  } catch (const vault_error &e) {
    // Removed by someone else in between: already gone is not an error.
    if (e.kind == error_kind::NOT_FOUND) return frame::reply_json(res, gone);
    throw http_error(500, std::string("delete failed: ") + e.what());
  }
  vault::log_activity("note deleted", path);
  frame::reply_json(res, ordered_json{{"ok", true}, {"removed", true}});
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
  const std::string path = _clean_folder_path(_query_path(req));
  if (path.empty()) throw http_error(400, std::string("path required"));
  if (!vault::make_folder(path)) throw http_error(400, std::string("invalid folder path"));
  vault::log_activity("folder created", path);
  frame::reply_json(res, ordered_json{{"ok", true}, {"path", path}});
}

void delete_folder_route(const httplib::Request &req, httplib::Response &res) {
  const std::string path = _query_path(req);
  fs::path p;
  try {
    p = vault::_abs(path);
  } catch (const vault_error &e) {
    throw http_error(400, std::string("bad path: ") + e.what());
  }
  if (p == vault::_abs(".")) throw http_error(400, std::string("the vault folder itself cannot be deleted"));
  std::error_code ec;
  const auto st = fs::symlink_status(p, ec);
  // A link to a folder is removed as the link it is; remove_all never follows links inside
  // the folder, so nothing outside the vault is touched through one.
  const bool link_to_folder = fs::is_symlink(st) && fs::is_directory(fs::status(p, ec));
  if (!fs::is_directory(st) && !link_to_folder)
    return frame::reply_json(res, ordered_json{{"ok", true}, {"removed", false}});
  if (link_to_folder) fs::remove(p, ec);
  else vault::remove_folder_tree(p, ec);
  if (ec) throw http_error(500, "delete failed: " + ec.message());
  vault::log_activity("folder deleted", path);
  frame::reply_json(res, ordered_json{{"ok", true}, {"removed", true}});
}

void rename_note_route(const httplib::Request &req, httplib::Response &res) {
  NoteRenameReq r;
  {
    frame::body_reader b(req);
    r.path = b.str("path");
    r.new_name = b.str("new_name");
    b.done();
  }
  const std::string name(frame::trim(r.new_name));
  if (name.empty()) throw http_error(400, std::string("empty name"));
  std::optional<std::string> renamed;
  try {
    if (!vault::exists(r.path)) throw http_error(404, "not found: " + r.path);
    renamed = vault::rename(r.path, name);
  } catch (const vault_error &e) {
    throw http_error(400, std::string("rename failed: ") + e.what());
  }
  if (!renamed) throw http_error(400, std::string("rename refused"));
  vault::log_activity("note renamed", r.path + " \u2192 " + *renamed);
  frame::reply_json(res, ordered_json{{"path", *renamed}});
}

// A header field counts as present when a line of the header starts with "<name> :" or "<name>:".
bool _has_field(const std::vector<std::string> &header, const std::string &name) {
  for (const auto &line : header) {
    const std::string low = frame::to_lower(line);
    if (low.rfind(name + " :", 0) == 0 || low.rfind(name + ":", 0) == 0) return true;
  }
  return false;
}

void create_daily_route(const httplib::Request &, httplib::Response &res) {
  const auto now = vault::local_now();
  const std::string path = vault::daily_path(now);
  const std::string stamp = vault::_fmt_created(now);
  // Check and upgrade under the daily's lock so a save cannot fall in between.
  frame::file_lock lock(vault::_abs(path));
  if (!vault::exists(path)) {
    try {
      vault::write_note(path, vault::new_daily_template(now));
    } catch (const vault_error &e) {
      throw http_error(500, std::string("create failed: ") + e.what());
    }
    return frame::reply_json(res, ordered_json{{"path", path}, {"upgraded", false}, {"created", true}});
  }
  std::string text;
  try {
    text = vault::read_note(path);
  } catch (const vault_error &) {
    return frame::reply_json(res, ordered_json{{"path", path}});
  }
  std::vector<std::string> header;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(start, nl - start);
    if (frame::trim(line).empty()) break;
    header.push_back(line);
    start = nl + 1;
  }
  std::string missing;
  if (!_has_field(header, "created")) missing += "created : " + stamp + "\n";
  if (!_has_field(header, "tags")) missing += "tags : \n";
  if (missing.empty()) return frame::reply_json(res, ordered_json{{"path", path}, {"upgraded", false}});
  try {
    vault::write_note(path, missing + text);
  } catch (const vault_error &) {
    return frame::reply_json(res, ordered_json{{"path", path}});
  }
  frame::reply_json(res, ordered_json{{"path", path}, {"upgraded", true}});
}

void daily_route(const httplib::Request &, httplib::Response &res) {
  const std::string path = vault::daily_path();
  frame::reply_json(res, ordered_json{{"path", path}, {"exists", vault::exists(path)}});
}

}  // namespace

void register_notes_routes(frame::router &r) {
  r.get ("/note",               refusing_control_characters(read_note_route));
  r.post("/note/save",          refusing_control_characters(save_note_route));
  r.del ("/note",               refusing_control_characters(delete_note_route));
  r.post("/folder",             refusing_control_characters(make_folder_route));
  r.del ("/folder",             refusing_control_characters(delete_folder_route));
  r.post("/note/rename",        refusing_control_characters(rename_note_route));
  r.post("/note/create-daily",  create_daily_route);
  r.get ("/daily",              daily_route);
}

}  // namespace ossel::api
