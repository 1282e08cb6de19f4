/*
 * Stores reminders as a JSON array in one file. Every operation takes the file lock and loads the
 * whole array. Writes save it back atomically with owner-only permissions. Loading treats a
 * missing file as empty, throws on invalid UTF-8, and flags non-array content so the next save
 * renames it aside before writing. Listings share _select, which keeps records whose fire time
 * parses and that pass a filter, then sorts them stably by fire time.
 */
#include "server/day/reminders.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "server/frame/app_paths.h"
#include "server/frame/atomic_file.h"
#include "server/frame/file_lock.h"
#include "server/frame/json_text.h"
#include "server/frame/text.h"

namespace ossel::day::reminders {

namespace fs = std::filesystem;
using frame::ordered_json;

namespace {

struct loaded {
  ordered_json records = ordered_json::array();
  bool unreadable = false;  // the file held text that is not a JSON array: keep it aside on save
};

loaded _load(const fs::path &path) {
  loaded out;
  // Missing, or a link planted in its place (never read through): no reminders yet.
  const auto read = frame::read_own_file(path);
  if (!read) return out;
  const std::string &text = *read;
  // Throwing here stops every write path before it can save over the file.
  if (!frame::utf8_valid(text)) throw std::runtime_error("reminder store is not valid UTF-8: " + path.string());
  // Parses without exceptions; malformed JSON gives a discarded value.
  auto value = ordered_json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_array()) {
    // Empty or whitespace-only text is not kept aside; the next save simply overwrites it.
    out.unreadable = !frame::trim(text).empty();
    return out;
  }
  out.records = std::move(value);
  return out;
}

// A file we could not read is renamed aside rather than overwritten, so nothing the user had is lost.
void _keep_aside(const fs::path &path) {
  const auto now = now_local();
  std::string stamp = fmt_second(now);
  // Colons are stripped from the timestamp so it can sit in a file name.
  stamp.erase(std::remove(stamp.begin(), stamp.end(), ':'), stamp.end());
  fs::path aside = path;
  aside += ".bad-" + stamp;
  // A name already taken gets "-2", "-3", … appended until one is free.
  for (int n = 2; fs::exists(aside); ++n) {
    aside = path;
    aside += ".bad-" + stamp + "-" + std::to_string(n);
  }
  fs::rename(path, aside);
}

void _save(const fs::path &path, const loaded &l) {
  // On the first save after an unreadable load, the old file keeps its content under the new name.
  // The write then creates a fresh file holding only the records built since.
  if (l.unreadable) _keep_aside(path);
  // Written as ASCII-escaped JSON with two-space indentation.
  frame::write_file_atomic(path, frame::dump_ascii(l.records, 2), {frame::file_mode::OWNER_ONLY});
}

std::optional<std::string> _str(const ordered_json &o, const char *key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

reminder _record(const ordered_json &o) {
  reminder r;
  // A missing or non-text id becomes an empty string.
  r.id = _str(o, "id").value_or("");
  r.when = _str(o, "when");
  r.text = _str(o, "text");
  r.recur = _str(o, "recur");
  r.end_when = _str(o, "end_when");
  return r;
}

bool _has_id(const ordered_json &o, std::string_view id) {
  if (!o.is_object()) return false;
  auto it = o.find("id");
  // Non-object entries and non-string ids never match.
  return it != o.end() && it->is_string() && it->get_ref<const std::string &>() == id;
}

std::string _new_id() {
  // The first 8 hex characters of a random version-4 UUID are 32 random bits.
  return frame::random_hex(8);
}

template <class Keep>
std::vector<timed> _select(Keep keep) {
  const auto path = store_path();
  frame::file_lock lock(path);
  const auto l = _load(path);
  std::vector<timed> out;
  for (const auto &o : l.records) {
    // Non-object entries are skipped in listings but kept in the file by every write.
    if (!o.is_object()) continue;
    auto r = _record(o);
    auto at = fire_time(r);
    // Records whose fire time does not parse are left out of every listing, find_by_text included.
    if (!at || !keep(r)) continue;
    out.push_back({*at, std::move(r)});
  }
  // The stable sort keeps file order among equal fire times.
  std::stable_sort(out.begin(), out.end(), [](const timed &a, const timed &b) { return a.at < b.at; });
  return out;
}

}  // namespace

fs::path store_path() { return frame::data_dir() / "reminders.json"; }

std::optional<local_dt> fire_time(const reminder &r) {
  if (!r.when) return std::nullopt;
  return parse_iso_local(*r.when);
}

reminder add(local_dt when, std::string_view text, std::optional<std::string> recur, std::optional<local_dt> end) {
  const auto path = store_path();
  // The lock spans load through save, so the whole read-modify-write happens under it.
  frame::file_lock lock(path);
  auto l = _load(path);
  ordered_json o;
  o["id"] = _new_id();
  // Times are floored to the minute, so 9:05:42 is stored as 9:05.
  o["when"] = fmt_minute(floor_minute(when));
  o["text"] = std::string(text);
  // An empty recurrence string is not stored.
  if (recur && !recur->empty()) o["recur"] = *recur;
  if (end) o["end_when"] = fmt_minute(floor_minute(*end));
  l.records.push_back(o);
  _save(path, l);
  return _record(o);
}

void remove(std::string_view id) {
  const auto path = store_path();
  frame::file_lock lock(path);
  auto l = _load(path);
  ordered_json kept = ordered_json::array();
  for (auto &o : l.records)
    if (!_has_id(o, id)) kept.push_back(std::move(o));
  l.records = std::move(kept);
  _save(path, l);
}

std::optional<reminder> get(std::string_view id) {
  const auto path = store_path();
  frame::file_lock lock(path);
  const auto l = _load(path);
  for (const auto &o : l.records)
    if (_has_id(o, id)) return _record(o);
  return std::nullopt;
}

bool update_when(std::string_view id, local_dt when, std::optional<local_dt> end) {
  const auto path = store_path();
  frame::file_lock lock(path);
  auto l = _load(path);
  for (auto &o : l.records) {
    if (!_has_id(o, id)) continue;
    o["when"] = fmt_minute(floor_minute(when));
    if (end) o["end_when"] = fmt_minute(floor_minute(*end));
    // Only the first match is changed and saved; when nothing matches, nothing is written.
    _save(path, l);
    return true;
  }
  return false;
}

std::optional<local_dt> expiry(const reminder &r) {
  // An empty end_when counts as absent, so expiry falls back to the fire time.
  if (r.end_when && !r.end_when->empty()) return parse_iso_local(*r.end_when);
  return fire_time(r);
}

std::vector<timed> all_pending(std::optional<local_dt> now) {
  const auto t = now.value_or(now_local());
  // Expiry is compared, not fire time, so a reminder whose end lies ahead stays pending after it
  // has fired.
  return _select([&](const reminder &r) {
    auto e = expiry(r);
    return e && *e > t;
  });
}

std::vector<timed> past_due(std::optional<local_dt> now) {
  const auto t = now.value_or(now_local());
  return _select([&](const reminder &r) {
    auto e = expiry(r);
    return e && *e <= t;
  });
}

std::vector<timed> find_by_text(std::string_view match) {
  const std::string needle = frame::to_lower(frame::trim(match));
  return _select([&](const reminder &r) {
    // An empty or whitespace-only match returns every record with a readable fire time.
    return needle.empty() || frame::to_lower(r.text.value_or("")).find(needle) != std::string::npos;
  });
}

}  // namespace ossel::day::reminders
