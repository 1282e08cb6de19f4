#include "server/api/notes_routes.h"

#include "server/api/version_tags.h"
#include "server/frame/text.h"
#include "server/vault/conflict_names.h"
#include "server/vault/daily.h"
#include "server/vault/daily_merge.h"
#include "server/vault/history.h"
#include "server/vault/logs.h"
#include "server/vault/note_ops.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"
#include "server/vault/relink.h"
#include "server/vault/trash.h"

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

// The sync tools' conflict copies beside the note, for the note view to offer a merge.
ordered_json _conflicts(const std::string &path) {
  ordered_json out = ordered_json::array();
  for (const auto &c : vault::conflict_copies(path))
    out.push_back({{"path", c.path}, {"modified", vault::local_iso_seconds(c.modified)}});
  return out;
}

// The note's version tag is the quoted SHA-256 of its text (while it has no conflict copies): the same hash a save names as its base,
// so the page can compute the tag of the text it holds and ask with If-None-Match whether the note
// changed, getting a bodiless 304 while it did not.
void read_note_route(const frame::request &req, frame::response &res) {
  const std::string path = frame::query_str(req, "path");
  vault::check_note_path(path);
  if (!vault::exists(path)) throw domain_error(fault_kind::NOT_FOUND, "note not found: " + path);
  vault::keep_outside_text_quietly(path);
  auto [content, valid, hash] = vault::read_note_with_hash(path);
  const ordered_json copies = _conflicts(path);
  // With conflict copies beside it the tag covers them too, so a copy that arrives is never hidden
  // behind a 304; without any it stays the text's own hash (known, not worked out again), which
  // the page can work out itself.
  const std::string tag = copies.empty() ? '"' + hash + '"' : body_tag(content + '\0' + frame::dump_line(copies));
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
  text.reserve(content.size() + path.size() + 64);
  frame::append_json_string(text, path);
  text += ",\"content\":";
  frame::append_json_string(text, content);
  text += ",\"conflicts\":" + frame::dump_line(copies);
  // Bad bytes are shown as U+FFFD: the editor opens it read-only so they are never saved over.
  if (!valid) {
    text += ",\"read_only\":true,\"notice\":";
    frame::append_json_string(text, "This note is not valid UTF-8: its bad bytes are shown as \uFFFD and it opens read-only.");
  }
  text += '}';
  frame::reply_json_text(res, std::move(text));
}

void save_note_route(const frame::request &req, frame::response &res) {
  NoteSaveReq r;
  {
    frame::body_reader b(req);
    r.path = b.str("path");
    r.content = b.take_str("content");
    r.base = b.opt_str("base");
    b.done();
  }
  reply_save(res, r.path, vault::save_note(r.path, r.content, r.base), "note edited");
}

void delete_note_route(const frame::request &req, frame::response &res) {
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

void make_folder_route(const frame::request &req, frame::response &res) {
  const std::string path = _clean_folder_path(frame::query_str(req, "path"));
  if (path.empty()) throw domain_error(fault_kind::BAD_INPUT, "path required");
  if (!vault::make_folder(path)) throw domain_error(fault_kind::BAD_INPUT, "invalid folder path");
  vault::log_activity("folder created", path);
  frame::reply_json(res, ordered_json{{"ok", true}, {"path", path}});
}

void delete_folder_route(const frame::request &req, frame::response &res) {
  const std::string path = frame::query_str(req, "path");
  bool removed = false;
  try {
    removed = vault::delete_folder(path);
  } catch (const vault::partial_removal_error &e) {
    // Nothing was lost, but the folder is now in two places: say exactly what stayed where.
    vault::log_activity("folder deleted in part", path);
    return frame::reply_json(
        res, ordered_json{{"detail", e.what()}, {"trash_id", e.trash_id}, {"left_in_vault", e.left_in_vault}}, 500);
  }
  if (removed) vault::log_activity("folder deleted", path);
  frame::reply_json(res, ordered_json{{"ok", true}, {"removed", removed}});
}

void rename_note_route(const frame::request &req, frame::response &res) {
  NoteRenameReq r;
  {
    frame::body_reader b(req);
    r.path = b.str("path");
    r.new_name = b.str("new_name");
    b.done();
  }
  const std::string renamed = vault::rename_note(r.path, r.new_name);
  vault::log_activity("note renamed", r.path + " \u2192 " + renamed);
  // Links that led to the old name are made to lead to the new one.
  const std::size_t relinked = vault::relink_after_move(r.path, renamed);
  frame::reply_json(res, ordered_json{{"path", renamed}, {"relinked_notes", relinked}});
}

void create_daily_route(const frame::request &, frame::response &res) {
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
void privacy_route(const frame::request &req, frame::response &res) {
  frame::query_reader q(req);
  const std::string path = q.str("path");
  const std::string value = q.str("value");
  q.done();
  vault::set_privacy(path, value);
  frame::reply_json(res, ordered_json{{"path", path}, {"privacy", value}});
}

void daily_route(const frame::request &, frame::response &res) {
  const std::string path = vault::daily_path();
  // A sync tool's copy of today's daily is merged in before the page opens it.
  const auto merged = vault::merge_daily_copies(path);
  frame::reply_json(res, ordered_json{{"path", path}, {"exists", vault::exists(path)}, {"merged_copies", merged}});
}

}  // namespace

void reply_save(frame::response &res, const std::string &path, std::optional<vault::current_text> conflict,
                std::string_view activity) {
  if (conflict) {
    const std::string &hash = conflict->hash;
    // Gone from disk while the editor held a loaded text (a new note's base is the empty text's
    // hash and is written): told apart so the page never re-creates a note moved or deleted elsewhere.
    if (conflict->text.empty() && !vault::exists(path))
      return frame::reply_json(res,
                               ordered_json{{"detail", "note is gone from disk"}, {"missing", true}, {"content", ""},
                                            {"base", hash}},
                               409);
    std::string text = "{\"detail\":\"note changed on disk\",\"content\":";
    text.reserve(conflict->text.size() + 128);
    frame::append_json_string(text, conflict->text);
    text += ",\"base\":\"" + hash + "\"}";
    return frame::reply_json_text(res, std::move(text), 409);
  }
  vault::log_activity(activity, path);
  ordered_json body{{"path", path}, {"saved", true}};
  // The save went through without its version: the note view says so until versions resume.
  if (const auto paused = vault::history_paused()) body["history_paused"] = *paused;
  frame::reply_json(res, body);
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
