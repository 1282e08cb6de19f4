#include "server/vault/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

#include "server/frame/app_paths.h"
#include "server/frame/atomic_file.h"
#include "server/frame/file_lock.h"
#include "server/frame/log.h"
#include "server/frame/text.h"
#include "server/vault/clock.h"
#include "server/vault/known_text.h"
#include "server/vault/history_store.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"

namespace ossel::vault {

namespace {

// ---- configuration ----

struct _history_state {
  history_options opt;
  std::atomic<int> since_prune{0};
  std::atomic<bool> pruning{false};
};

std::mutex _state_mutex;
std::shared_ptr<_history_state> _state;
// Version writers hold it shared; pruning and folder moves hold it alone, so a chunk written for a
// version not yet in its index is never swept, and no index changes under a whole-store pass.
std::shared_mutex _store_mutex;

thread_local write_source _tl_source = write_source::EDITOR;

std::shared_ptr<_history_state> _current() {
  std::lock_guard<std::mutex> l(_state_mutex);
  return _state;
}

std::int64_t _now(const _history_state &st) {
  const auto t = st.opt.clock ? st.opt.clock() : std::chrono::system_clock::now();
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// ---- per-note index ----

struct _index {
  std::string path;
  std::string written;  // identity of the file the server last wrote there (see _identity)
  std::vector<note_version> versions;  // oldest first
};

fs::path _index_path(const fs::path &folder, std::string_view rel) {
  return folder / "notes" / text_sha256(rel).substr(0, 40);
}
fs::path _written_path(const fs::path &folder, std::string_view rel) {
  return folder / "notes" / (text_sha256(rel).substr(0, 40) + ".w");
}

// Size, modification time in nanoseconds and inode of the file at `p`; "" when there is none.
// After the server's own write these are recorded, so telling whether the text on disk is still
// the server's needs one stat instead of reading and hashing the note on every save.
std::string _identity(const fs::path &p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ino);
}

// The identity part of each record this process wrote, by record file: every view of a note asks
// whether its file is still the server's own, and this answers without reading the record.
std::mutex g_own_lock;
std::unordered_map<std::string, std::string> g_own_identity;

std::string _record_identity(std::string_view record);

void _remember_own(const fs::path &record_file, const std::string &record) {
  std::lock_guard<std::mutex> hold(g_own_lock);
  if (record.empty()) g_own_identity.erase(record_file.native());
  else g_own_identity[record_file.native()] = _record_identity(record);
}

bool _known_own(const fs::path &record_file, const std::string &identity) {
  std::lock_guard<std::mutex> hold(g_own_lock);
  const auto it = g_own_identity.find(record_file.native());
  return it != g_own_identity.end() && it->second == identity;
}

// Written in place on every save (no temporary file, no flush): a torn or lost record only makes
// the server's own text count as unknown or as another program's, which keeps a version rather
// than losing one.
void _save_written(const fs::path &folder, std::string_view rel, const std::string &identity) {
  const auto p = _written_path(folder, rel);
  _remember_own(p, identity);
  if (identity.empty()) {
    std::error_code ec;
    fs::remove(p, ec);
    return;
  }
  // One fixed-width record rewritten in place: after the first save no block is allocated again.
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line = identity;
  if (line.size() < 159) line.resize(159, ' ');
  line += '\n';
  [[maybe_unused]] const auto n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

// The record holds the identity, then the hash and source of the text written ("<identity> <hash>
// <source>"); records from before the hash was kept hold the identity alone.
std::string _record_identity(std::string_view record) {
  std::size_t at = 0;
  for (int field = 0; field < 3; ++field) {
    at = record.find(' ', at);
    if (at == std::string_view::npos) return std::string(record);
    if (field < 2) ++at;
  }
  return std::string(record.substr(0, at));
}

struct _own_text {
  std::int64_t time = 0;
  std::string hash;
  write_source source = write_source::EDITOR;
};

std::optional<write_source> _parse_source(std::string_view s);

// The fields of a line, split at single spaces.
std::vector<std::string> _fields(std::string_view line) {
  std::vector<std::string> f;
  std::size_t at = 0;
  while (at <= line.size()) {
    auto sp = line.find(' ', at);
    if (sp == std::string_view::npos) sp = line.size();
    f.emplace_back(line.substr(at, sp - at));
    at = sp + 1;
  }
  return f;
}

// The text the server last wrote, as its record names it; nullopt for an old or damaged record.
std::optional<_own_text> _record_text(std::string_view record) {
  const auto f = _fields(record);
  if (f.size() != 5 || f[3].size() != 64) return std::nullopt;
  const auto src = _parse_source(f[4]);
  if (!src) return std::nullopt;
  _own_text out{0, f[3], *src};
  try {
    out.time = std::stoll(f[1].substr(0, f[1].find('.')));
  } catch (const std::exception &) {
    return std::nullopt;
  }
  return out;
}

std::string _load_written(const fs::path &folder, std::string_view rel) {
  auto text = history_read_bytes(_written_path(folder, rel));
  if (!text || text->empty() || text->back() != '\n') return "";
  text->pop_back();
  while (!text->empty() && text->back() == ' ') text->pop_back();
  return *text;
}

std::optional<write_source> _parse_source(std::string_view s) {
  for (auto v : {write_source::EDITOR, write_source::ASSISTANT, write_source::DAY, write_source::RESTORE,
                 write_source::EXTERNAL})
    if (source_name(v) == s) return v;
  return std::nullopt;
}

std::optional<_index> _parse_index(const std::string &text) {
  _index idx;
  std::size_t at = 0;
  while (at < text.size()) {
    auto nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(at, nl - at);
    at = nl + 1;
    if (line.starts_with("path ")) idx.path = line.substr(5);
    else if (line.starts_with("v ")) {
      // v <id> <time> <source> <size> <hash>
      const auto f = _fields(std::string_view(line).substr(2));
      if (f.size() != 5) continue;
      const auto src = _parse_source(f[2]);
      if (!src) continue;
      try {
        idx.versions.push_back(note_version{f[0], std::stoll(f[1]), *src, std::stoull(f[3]), f[4]});
      } catch (const std::exception &) {
        continue;  // a damaged line loses that version only
      }
    }
  }
  if (idx.path.empty()) return std::nullopt;
  return idx;
}

std::optional<_index> _load_index_file(const fs::path &p) {
  const auto text = history_read_bytes(p);
  if (!text) return std::nullopt;
  return _parse_index(*text);
}

_index _load_index(const fs::path &folder, std::string_view rel) {
  auto idx = _load_index_file(_index_path(folder, rel));
  _index out;
  if (idx && idx->path == rel) out = std::move(*idx);
  out.path = std::string(rel);
  out.written = _load_written(folder, rel);
  return out;
}

void _save_index(const fs::path &folder, const _index &idx, bool sync) {
  std::string out = "ossel-history 1\npath " + idx.path + "\n";
  for (const auto &v : idx.versions)
    out += "v " + v.id + " " + std::to_string(v.time) + " " + std::string(source_name(v.source)) + " " +
           std::to_string(v.size) + " " + v.hash + "\n";
  history_write(_index_path(folder, idx.path), out, sync);
}

void _remove_index(const fs::path &folder, std::string_view rel) {
  std::error_code ec;
  fs::remove(_index_path(folder, rel), ec);
  fs::remove(_written_path(folder, rel), ec);
  _remember_own(_written_path(folder, rel), "");
}

void _maybe_prune(const std::shared_ptr<_history_state> &st) {
  const int every = st->opt.limits.prune_every;
  if (every <= 0 || ++st->since_prune < every) return;
  st->since_prune = 0;
  if (st->pruning.exchange(true)) return;
  std::thread([st] {
    try {
      prune_history();
    } catch (const std::exception &e) {
      frame::log_error(std::string("history prune failed: ") + e.what());
    }
    st->pruning = false;
  }).detach();
}

// Text another program put in place of the server's own: the server's text (stored when it was
// written) becomes a version first, unless the newest already holds it, so typing a sync tool
// overwrote stays restorable. True when the record named such a text.
bool _keep_own_text(const fs::path &folder, _index &idx) {
  const auto own = _record_text(idx.written);
  if (!own) return false;
  if (!idx.versions.empty() && idx.versions.back().hash == own->hash) return false;
  const auto m = load_manifest(folder, own->hash);
  if (!m) return false;  // its data was never stored or is gone: nothing to offer
  idx.versions.push_back(note_version{frame::random_hex(12), own->time, own->source, m->size, own->hash});
  return true;
}

// Keeps the text now at `resolved` as a version, unless an editor save falls inside the
// coalescing window of the newest version while the text on disk is still the server's own.
// `next`: the text about to replace it (nothing is kept when they are equal); nullopt for a removal.
// True when a version was stored.
bool _keep(const std::shared_ptr<_history_state> &st, const fs::path &resolved, const std::string &rel,
           std::optional<std::string_view> next, write_source cause) {
  const fs::path &folder = st->opt.folder;
  const std::string identity = _identity(resolved);
  std::shared_lock<std::shared_mutex> store(_store_mutex);
  _index idx = _load_index(folder, rel);
  if (identity.empty()) {
    // Nothing there to keep; but the server's own text, deleted by another program, is kept.
    if (_keep_own_text(folder, idx)) _save_index(folder, idx, false);
    return false;
  }
  const bool own = !idx.written.empty() && _record_identity(idx.written) == identity;
  // A note the server never wrote holds another program's text.
  const bool external = !own;
  const write_source source = external ? write_source::EXTERNAL : cause;
  const bool own_kept = external && _keep_own_text(folder, idx);
  const std::int64_t now = _now(*st);
  if (source == write_source::EDITOR && own && st->opt.coalesce && !idx.versions.empty()) {
    const auto &newest = idx.versions.back();
    // Text another program left, kept as the editing began, opens a window like an editor version.
    if ((newest.source == write_source::EDITOR || newest.source == write_source::EXTERNAL) && now - newest.time >= 0 &&
        now - newest.time < st->opt.limits.coalesce_seconds)
      return false;
  }
  const auto old = history_read_bytes(resolved);
  const auto save_own = [&] {
    if (own_kept) _save_index(folder, idx, false);
  };
  if (!old || (next && *old == *next)) {
    save_own();
    return false;
  }
  const std::string hash = text_sha256(*old);
  // The same text again is no new version for an editor save or another program's text; every
  // other writer keeps its own, which its undo finds.
  if (!idx.versions.empty() && idx.versions.back().hash == hash &&
      (source == write_source::EDITOR || source == write_source::EXTERNAL))
  {
    save_own();
    return false;
  }
  store_text(folder, *old, hash);
  idx.versions.push_back(note_version{frame::random_hex(12), now, source, old->size(), hash});
  // Not flushed here: these files are written before the note itself, whose flush follows.
  _save_index(folder, idx, false);
  store.unlock();
  _maybe_prune(st);
  return true;
}

std::mutex _pause_mutex;
std::optional<std::string> _pause_reason;

void _pause(const std::string &reason) {
  std::lock_guard<std::mutex> l(_pause_mutex);
  if (_pause_reason != reason) frame::log_error("history paused: " + reason);
  _pause_reason = reason;
}

// History stored something again: the pause is over.
void _resume() {
  std::lock_guard<std::mutex> l(_pause_mutex);
  if (_pause_reason) frame::log_warning("history resumed: versions are kept again");
  _pause_reason.reset();
}

// A write goes on without its version while history cannot keep one; only the change of state
// is logged, so a full disk does not fill the log with one line per save.
void _keep_or_pause(const std::shared_ptr<_history_state> &st, const fs::path &resolved, const std::string &rel,
                    std::optional<std::string_view> next, write_source cause) {
  std::string reason;
  try {
    if (_keep(st, resolved, rel, next, cause)) _resume();
    return;
  } catch (const fs::filesystem_error &e) {
    reason = e.code().message();
  } catch (const domain_error &e) {
    reason = e.what();
  }
  if (cause == write_source::ASSISTANT)
    throw domain_error(fault_kind::FAILED, "not written: the note's current text could not be kept in its history (" +
                                               reason + "), and the assistant's changes must stay undoable");
  _pause(reason);
}

std::uint64_t _tree_bytes(const fs::path &dir) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code fe;
    if (it->is_regular_file(fe)) total += it->file_size(fe);
  }
  return total;
}

std::vector<fs::path> _files_under(const fs::path &dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code fe;
    if (it->is_regular_file(fe) && !frame::is_temp_name(it->path().filename().string())) out.push_back(it->path());
  }
  return out;
}

std::uint64_t _file_size(const fs::path &p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

}  // namespace

std::string_view source_name(write_source s) {
  switch (s) {
    case write_source::EDITOR: return "editor";
    case write_source::ASSISTANT: return "assistant";
    case write_source::DAY: return "day";
    case write_source::RESTORE: return "restore";
    case write_source::EXTERNAL: return "external";
  }
  return "editor";
}

write_source_scope::write_source_scope(write_source s) : _outer(_tl_source) { _tl_source = s; }
write_source_scope::~write_source_scope() { _tl_source = _outer; }

void enable_history(history_options options) {
  auto st = std::make_shared<_history_state>();
  st->opt = std::move(options);
  try {
    frame::create_private_directories(st->opt.folder / "notes");
  } catch (const fs::filesystem_error &) {
    // The first version that cannot be kept pauses history and says why.
  }
  {
    std::lock_guard<std::mutex> p(_pause_mutex);
    _pause_reason.reset();
  }
  std::lock_guard<std::mutex> l(_state_mutex);
  _state = std::move(st);
}

void disable_history() {
  std::lock_guard<std::mutex> l(_state_mutex);
  _state.reset();
}

std::int64_t history_now() {
  const auto st = _current();
  if (st) return _now(*st);
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string local_iso_seconds(std::int64_t unix_seconds) {
  const auto t = to_local(std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds)));
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

std::vector<note_version> list_versions(std::string_view vault_path) {
  const auto st = _current();
  if (!st) return {};
  const std::string rel = vault_path_of(abs_path(vault_path));
  std::shared_lock<std::shared_mutex> store(_store_mutex);
  auto versions = _load_index(st->opt.folder, rel).versions;
  std::reverse(versions.begin(), versions.end());
  return versions;
}

std::optional<std::string> read_version(std::string_view vault_path, std::string_view id) {
  const auto st = _current();
  if (!st) return std::nullopt;
  const std::string rel = vault_path_of(abs_path(vault_path));
  std::shared_lock<std::shared_mutex> store(_store_mutex);
  const _index idx = _load_index(st->opt.folder, rel);
  const auto it = std::find_if(idx.versions.begin(), idx.versions.end(), [&](const auto &v) { return v.id == id; });
  if (it == idx.versions.end()) return std::nullopt;
  const auto m = load_manifest(st->opt.folder, it->hash);
  if (!m) throw domain_error(fault_kind::SYSTEM, "history: the stored version is missing its data");
  std::string text;
  text.reserve(m->size);
  for (const auto &c : m->chunks) {
    const auto stored = history_read_bytes(chunk_path(st->opt.folder, c));
    if (!stored) throw domain_error(fault_kind::SYSTEM, "history: the stored version is missing its data");
    text += decompress_chunk(*stored);
  }
  if (text.size() != m->size || text_sha256(text) != it->hash)
    throw domain_error(fault_kind::SYSTEM, "history: the stored version is damaged");
  return text;
}

void write_with_history(const fs::path &resolved, std::string_view next, const std::function<void()> &write) {
  write_with_history_hashed(resolved, next, text_sha256(next), write);
}

void write_with_history_hashed(const fs::path &resolved, std::string_view next, std::string_view next_hash,
                          const std::function<void()> &write) {
  const auto st = _current();
  if (!st) return write();
  frame::file_lock lock(resolved);
  const std::string rel = vault_path_of(resolved);
  _keep_or_pause(st, resolved, rel, next, _tl_source);
  write();
  // The text written is stored now (chunks are shared, so this costs little): should another
  // program replace it, it becomes a version then instead of being lost.
  // The note is written by now: a failure to store its text pauses history, it does not fail the save.
  std::string record = _identity(resolved);
  if (!record.empty()) {
    try {
      std::shared_lock<std::shared_mutex> store(_store_mutex);
      const std::string hash(next_hash);
      store_text(st->opt.folder, next, hash);
      record += " " + hash + " " + std::string(source_name(_tl_source));
      // Also when no version was due (the text before was already kept, say when the change on
      // disk was seen first): a store that works ends a pause.
      _resume();
    } catch (const fs::filesystem_error &e) {
      _pause(e.code().message());
    } catch (const domain_error &e) {
      _pause(e.what());
    }
  }
  _save_written(st->opt.folder, rel, record);
}

void keep_outside_text(std::string_view vault_path) {
  const auto st = _current();
  if (!st) return;
  const fs::path resolved = abs_path(vault_path);
  frame::file_lock lock(resolved);
  const std::string identity = _identity(resolved);
  if (identity.empty()) return;
  const std::string rel = vault_path_of(resolved);
  const fs::path &folder = st->opt.folder;
  if (_known_own(_written_path(folder, rel), identity)) return;  // still the server's own
  std::shared_lock<std::shared_mutex> store(_store_mutex);
  _index idx = _load_index(folder, rel);
  if (!idx.written.empty() && _record_identity(idx.written) == identity) return;  // still the server's own
  _keep_own_text(folder, idx);
  const auto text = history_read_bytes(resolved);
  if (!text) return;
  const std::string hash = text_sha256(*text);
  if (idx.versions.empty() || idx.versions.back().hash != hash) {
    store_text(folder, *text, hash);
    // Stamped when the text came to disk, not when it was first seen: a version seen on opening
    // a note is older than anything done to the note after.
    std::int64_t when = _now(*st);
    struct stat sb {};
    if (::stat(resolved.c_str(), &sb) == 0) when = std::min<std::int64_t>(when, sb.st_mtim.tv_sec);
    idx.versions.push_back(note_version{frame::random_hex(12), when, write_source::EXTERNAL, text->size(), hash});
  }
  _save_index(folder, idx, false);
  // Seen once is enough: the record now names the outside text, so it is not kept again.
  _save_written(folder, rel, identity + " " + hash + " " + std::string(source_name(write_source::EXTERNAL)));
  store.unlock();
  _maybe_prune(st);
}

void keep_before_remove(const fs::path &resolved) {
  const auto st = _current();
  if (!st) return;
  frame::file_lock lock(resolved);
  _keep_or_pause(st, resolved, vault_path_of(resolved), std::nullopt, _tl_source);
}

std::optional<std::string> history_paused() {
  std::lock_guard<std::mutex> l(_pause_mutex);
  return _pause_reason;
}

void carry_history(const fs::path &from, const fs::path &to) {
  const auto st = _current();
  if (!st) return;
  const fs::path &folder = st->opt.folder;
  const std::string rel_from = vault_path_of(from), rel_to = vault_path_of(to);
  auto move_one = [&](const std::string &src, const std::string &dst) {
    auto moved = _load_index(folder, src);
    _index target = _load_index(folder, dst);
    if (moved.versions.empty() && moved.written.empty() && target.versions.empty() && target.written.empty()) return;
    // A note moved over another keeps both histories, in time order.
    target.versions.insert(target.versions.end(), moved.versions.begin(), moved.versions.end());
    std::stable_sort(target.versions.begin(), target.versions.end(),
                     [](const auto &a, const auto &b) { return a.time < b.time; });
    _remove_index(folder, src);
    _save_index(folder, target, true);
    // The moved file keeps its inode and times, so the server's record of it still holds.
    _save_written(folder, dst, moved.written);
  };
  std::error_code ec;
  if (!fs::is_directory(to, ec)) {
    std::shared_lock<std::shared_mutex> store(_store_mutex);
    move_one(rel_from, rel_to);
    return;
  }
  std::unique_lock<std::shared_mutex> store(_store_mutex);
  const std::string prefix = rel_from + "/";
  for (const auto &p : _files_under(folder / "notes")) {
    const auto idx = _load_index_file(p);
    if (idx && idx->path.starts_with(prefix)) move_one(idx->path, rel_to + "/" + idx->path.substr(prefix.size()));
  }
}

void keep_outside_text_quietly(std::string_view vault_path) noexcept {
  try {
    keep_outside_text(vault_path);
  } catch (const std::exception &e) {
    frame::log_error(std::string("history: cannot keep the text found on disk: ") + e.what());
  }
}

void follow_move(std::string_view from, std::string_view to) {
  const auto st = _current();
  if (!st) return;
  const fs::path f = abs_path(from), t = abs_path(to);
  // The server's own moves hold both paths' locks while they move and carry the history: taken
  // here too (in the same order), a move the server made is seen only once its history moved.
  const bool f_first = f.string() < t.string();
  frame::file_lock first(f_first ? f : t);
  std::optional<frame::file_lock> second;
  if (f != t) second.emplace(f_first ? t : f);
  std::error_code ec;
  if (!fs::is_directory(t, ec)) {
    std::shared_lock<std::shared_mutex> store(_store_mutex);
    const _index idx = _load_index(st->opt.folder, vault_path_of(f));
    if (idx.versions.empty() && idx.written.empty()) return;
  }
  carry_history(f, t);
}

std::uint64_t history_bytes() {
  const auto st = _current();
  return st ? _tree_bytes(st->opt.folder) : 0;
}

prune_result prune_history() {
  const auto st = _current();
  if (!st) return {};
  const auto &lim = st->opt.limits;
  const fs::path &folder = st->opt.folder;
  std::unique_lock<std::shared_mutex> store(_store_mutex);
  const std::int64_t now = _now(*st);
  prune_result out;

  // Age rules, note by note.
  struct _loaded {
    fs::path file;
    _index idx;
    bool changed = false;
  };
  std::vector<_loaded> notes;
  std::unordered_map<std::string, int> manifest_refs, chunk_refs;
  std::unordered_map<std::string, text_manifest> manifests;
  // The texts the server last wrote are no versions yet but may become ones: their data stays.
  const auto hold = [&](const std::string &hash) {
    if (manifest_refs[hash]++ > 0) return;
    if (auto m = load_manifest(folder, hash)) {
      for (const auto &c : m->chunks) ++chunk_refs[c];
      manifests.emplace(hash, std::move(*m));
    }
  };
  for (const auto &p : _files_under(folder / "notes")) {
    if (p.extension() == ".w") {
      if (const auto text = history_read_bytes(p))
        if (const auto own = _record_text(frame::trim(*text))) hold(own->hash);
      continue;
    }
    auto idx = _load_index_file(p);
    if (!idx) continue;
    _loaded l{p, std::move(*idx)};
    std::vector<note_version> kept;
    std::set<std::string> days;
    for (auto it = l.idx.versions.rbegin(); it != l.idx.versions.rend(); ++it) {
      const std::int64_t age = now - it->time;
      bool keep = age <= lim.keep_all_seconds;
      if (!keep && age <= std::int64_t{lim.daily_days} * 86400)
        keep = days.insert(local_iso_seconds(it->time).substr(0, 10)).second;
      if (keep) kept.push_back(*it);
    }
    std::reverse(kept.begin(), kept.end());
    if (kept.size() != l.idx.versions.size()) {
      out.versions_removed += l.idx.versions.size() - kept.size();
      l.idx.versions = std::move(kept);
      l.changed = true;
    }
    notes.push_back(std::move(l));
  }

  // Reference counts of what the kept versions use.
  for (const auto &l : notes)
    for (const auto &v : l.idx.versions) hold(v.hash);
  std::uint64_t total = 0;
  for (const auto &[h, n] : manifest_refs) total += _file_size(manifest_path(folder, h));
  for (const auto &[c, n] : chunk_refs) total += _file_size(chunk_path(folder, c));
  for (const auto &l : notes) total += _file_size(l.file);

  // Size cap: the oldest versions of all notes go first.
  std::uint64_t cap = lim.cap_bytes;
  if (cap == 0) {
    const auto share = static_cast<std::uint64_t>(static_cast<double>(_tree_bytes(frame::vault_root())) * lim.cap_share);
    cap = std::max(lim.cap_min_bytes, share);
  }
  if (total > cap) {
    std::vector<std::pair<std::int64_t, std::size_t>> order;  // (time, note)
    for (std::size_t i = 0; i < notes.size(); ++i)
      for (const auto &v : notes[i].idx.versions) order.emplace_back(v.time, i);
    std::stable_sort(order.begin(), order.end());
    for (const auto &[t, i] : order) {
      if (total <= cap) break;
      auto &l = notes[i];
      const note_version v = l.idx.versions.front();  // each note's versions are oldest first
      l.idx.versions.erase(l.idx.versions.begin());
      l.changed = true;
      ++out.versions_removed;
      if (--manifest_refs[v.hash] > 0) continue;
      total -= std::min(total, _file_size(manifest_path(folder, v.hash)));
      if (const auto m = manifests.find(v.hash); m != manifests.end())
        for (const auto &c : m->second.chunks)
          if (--chunk_refs[c] == 0) total -= std::min(total, _file_size(chunk_path(folder, c)));
    }
  }
  for (const auto &l : notes)
    if (l.changed) _save_index(folder, l.idx, true);

  // Sweep what nothing refers to any more.
  for (const auto &p : _files_under(folder / "manifests")) {
    const auto it = manifest_refs.find(p.filename().string());
    if (it == manifest_refs.end() || it->second <= 0) {
      std::error_code ec;
      fs::remove(p, ec);
    }
  }
  for (const auto &p : _files_under(folder / "chunks")) {
    const auto it = chunk_refs.find(p.filename().string());
    if (it == chunk_refs.end() || it->second <= 0) {
      std::error_code ec;
      if (fs::remove(p, ec)) ++out.chunks_removed;
    }
  }
  out.bytes_after = _tree_bytes(folder);
  return out;
}

}  // namespace ossel::vault
