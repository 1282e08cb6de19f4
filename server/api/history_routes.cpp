/*
 * Exposes a note's stored versions and the trash over HTTP, and sets up both stores at start-up.
 * Version reads go through _version_text, which turns vault errors into bad-path, failed or
 * not-found faults. A restore sends that text through the same conflict-checked save and
 * reply_save that editor saves use, marked as a restore write. History limits are read from the
 * state file when enable_history_and_trash runs.
 */
#include "server/api/history_routes.h"

#include <thread>

#include "server/api/notes_routes.h"
#include "server/frame/app_paths.h"
#include "server/frame/log.h"
#include "server/frame/state.h"
#include "server/vault/history.h"
#include "server/vault/logs.h"
#include "server/vault/note_ops.h"
#include "server/vault/paths.h"
#include "server/vault/trash.h"

namespace ossel::api {

namespace {

using frame::domain_error;
using frame::fault_kind;
using frame::ordered_json;

// Body of POST /note/restore. base goes to save_note, so a restore over text changed on disk gets
// reply_save's 409 conflict reply.
struct NoteRestoreReq {
  std::string path;
  std::string id;
  std::optional<std::string> base;  // hash of the text the editor holds
};

// A number from the state file, or `fallback` when it is missing or not a number.
double _setting(const ordered_json &state, const char *key, double fallback) {
  // Negative values count as missing, so history_daily_days = -3 keeps the default. The number
  // comes back as a double for the caller to scale and cast.
  const auto it = state.find(key);
  return it != state.end() && it->is_number() && it->get<double>() >= 0 ? it->get<double>() : fallback;
}

// The history limits from the state file's "history_*" keys; absent keys keep the defaults.
vault::history_limits _limits() {
  const ordered_json state = frame::read_state();
  vault::history_limits l;
  // The state file holds hours and megabytes, stored here as seconds and bytes:
  // history_keep_all_hours 1.5 gives 5400 seconds, and history_cap_mb 2 gives 2097152 bytes.
  // Defaults for these three keys are set here (24 hours, 50 MB, 0) and replace the ones in
  // history_limits.
  l.keep_all_seconds = static_cast<std::int64_t>(_setting(state, "history_keep_all_hours", 24) * 3600);
  l.daily_days = static_cast<int>(_setting(state, "history_daily_days", l.daily_days));
  l.cap_share = _setting(state, "history_cap_share", l.cap_share);
  l.cap_min_bytes = static_cast<std::uint64_t>(_setting(state, "history_cap_min_mb", 50) * 1024 * 1024);
  l.cap_bytes = static_cast<std::uint64_t>(_setting(state, "history_cap_mb", 0) * 1024 * 1024);
  return l;
}

// A refused vault path is bad input.
void _check_path(const std::string &path) {
  // Only abs_path's refusal matters; its result is discarded. Control-character errors are
  // rethrown as they are, keeping their own type; any other domain error gets a "bad path: "
  // prefix.
  try {
    vault::abs_path(path);
  } catch (const vault::control_character_error &) {
    throw;
  } catch (const domain_error &e) {
    throw frame::prefixed("bad path: ", e);
  }
}

void history_route(const frame::request &req, frame::response &res) {
  const std::string path = frame::query_str(req, "path");
  _check_path(path);
  const auto versions = vault::list_versions(path);
  // A note that exists but has no versions answers with an empty list. Only a path with neither
  // versions nor a file is a 404.
  if (versions.empty() && !vault::exists(path)) throw domain_error(fault_kind::NOT_FOUND, "note not found: " + path);
  ordered_json list = ordered_json::array();
  for (const auto &v : versions)
    list.push_back(ordered_json{{"id", v.id},
                                {"time", vault::local_iso_seconds(v.time)},
                                {"source", std::string(vault::source_name(v.source))},
                                {"size", v.size}});
  frame::reply_json(res, ordered_json{{"path", path}, {"versions", std::move(list)}});
}

// A BAD_PATH error from read_version keeps its fault with a "bad path: " prefix. Any other domain
// error becomes FAILED with the same message, and an empty result means no version has that id.
std::string _version_text(const std::string &path, const std::string &id) {
  std::optional<std::string> text;
  try {
    text = vault::read_version(path, id);
  } catch (const vault::control_character_error &) {
    throw;
  } catch (const domain_error &e) {
    if (e.fault == fault_kind::BAD_PATH) throw frame::prefixed("bad path: ", e);
    throw domain_error(fault_kind::FAILED, e.what());
  }
  if (!text) throw domain_error(fault_kind::NOT_FOUND, "version not found: " + id);
  return std::move(*text);
}

void version_route(const frame::request &req, frame::response &res) {
  frame::query_reader q(req);
  const std::string path = q.str("path");
  const std::string id = q.str("id");
  q.done();
  std::string content = _version_text(path, id);
  frame::reply_json(res, ordered_json{{"path", path}, {"id", id}, {"content", std::move(content)}});
}

// A conflict-safe save of the version's text: the same reply and 409 as a save from the editor.
void restore_route(const frame::request &req, frame::response &res) {
  NoteRestoreReq r;
  {
    frame::body_reader b(req);
    r.path = b.str("path");
    r.id = b.str("id");
    r.base = b.opt_str("base");
    b.done();
  }
  // The version is read before the write-source scope opens, so an unknown id throws before any
  // save is tried.
  const std::string content = _version_text(r.path, r.id);
  // Lives until the route returns, so the save_note call below runs under write_source::RESTORE.
  vault::write_source_scope source(vault::write_source::RESTORE);
  reply_save(res, r.path, vault::save_note(r.path, content, r.base), "note restored");
}

void trash_route(const frame::request &, frame::response &res) {
  ordered_json items = ordered_json::array();
  for (const auto &t : vault::list_trash())
    items.push_back(ordered_json{{"id", t.id},
                                 {"path", t.path},
                                 {"kind", t.kind},
                                 {"deleted_at", vault::local_iso_seconds(t.deleted_at)},
                                 {"size", t.size}});
  frame::reply_json(res, ordered_json{{"items", std::move(items)}});
}

void trash_restore_route(const frame::request &req, frame::response &res) {
  std::string id;
  {
    frame::body_reader b(req);
    id = b.str("id");
    b.done();
  }
  std::optional<std::string> path;
  // Any domain error while restoring becomes FAILED with a "restore failed: " prefix. An empty
  // result means no trash item has that id.
  try {
    path = vault::restore_from_trash(id);
  } catch (const domain_error &e) {
    throw domain_error(fault_kind::FAILED, std::string("restore failed: ") + e.what());
  }
  if (!path) throw domain_error(fault_kind::NOT_FOUND, "trash item not found: " + id);
  vault::log_activity("restored from trash", *path);
  frame::reply_json(res, ordered_json{{"ok", true}, {"path", *path}});
}

void empty_trash_route(const frame::request &, frame::response &res) {
  frame::reply_json(res, ordered_json{{"ok", true}, {"removed", vault::empty_trash()}});
}

}  // namespace

void register_history_routes(frame::router &r) {
  r.get ("/note/history",   history_route);
  r.get ("/note/version",   version_route);
  r.post("/note/restore",   restore_route);
  r.get ("/trash",          trash_route);
  r.post("/trash/restore",  trash_restore_route);
  r.del ("/trash",          empty_trash_route);
}

void enable_history_and_trash() {
  // The limits are read from the state file at this call only. Both stores live under the data
  // directory.
  vault::enable_history({.folder = frame::data_dir() / "history", .limits = _limits(), .clock = {}, .coalesce = true});
  vault::enable_trash(frame::data_dir() / "trash");
}

void expire_trash_and_prune_history() {
  // Expiry runs on the calling thread and finishes before the prune thread starts.
  vault::expire_trash();
  // Pruning walks the whole store: off the start-up path.
  std::thread([] {
    // The thread is detached, and an exception escaping it would terminate the process, so it is
    // caught and logged.
    try {
      vault::prune_history();
    } catch (const std::exception &e) {
      frame::log_error(std::string("history prune failed: ") + e.what());
    }
  }).detach();
}

}  // namespace ossel::api
