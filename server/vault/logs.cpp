#include "server/vault/logs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "server/frame/app_paths.h"
#include "server/frame/file_lock.h"
#include "server/frame/pattern.h"
#include "server/frame/text.h"
#include "server/vault/activity_merge.h"
#include "server/vault/device_id.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"

namespace ossel::vault {

namespace {

// Day file of a log: the System folder, else an earlier root-level folder, else the vault root.
std::string _day_file(std::string_view date, const char *folder) {
  std::error_code ec;
  const auto &root = frame::vault_root();
  const std::string name = std::string(date) + ".md";
  if (fs::is_directory(root / frame::SYSTEM_FOLDER / folder, ec))
    return std::string(frame::SYSTEM_FOLDER) + "/" + folder + "/" + name;
  if (fs::is_directory(root / folder, ec)) return std::string(folder) + "/" + name;
  return name;
}

// Without either log folder nothing was ever logged: the root-level fallback name is then the
// daily note of a vault without Dailies, and must not be read back as a log.
bool _has_log_folder(const char *folder) {
  std::error_code ec;
  const auto &root = frame::vault_root();
  return fs::is_directory(root / frame::SYSTEM_FOLDER / folder, ec) || fs::is_directory(root / folder, ec);
}

// A log's text, or "" for a missing, foreign or unreadable file; a path leaving the vault throws.
std::string _read_log(const std::string &rel) {
  abs_path(rel);
  try {
    return read_note(rel);
  } catch (const domain_error &e) {
    if (e.fault == fault_kind::BAD_PATH) throw;
    return "";
  }
}

void _make_system_folder(const char *folder) {
  fs::create_directories(frame::vault_root() / frame::SYSTEM_FOLDER / folder);
}

std::string _collapse_space(std::string_view text) {
  std::string out;
  bool in_space = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const char32_t cp = frame::utf8_next(text, i);
    if (frame::is_space(cp)) {
      in_space = true;
      continue;
    }
    if (in_space && !out.empty()) out += ' ';
    in_space = false;
    out.append(text.substr(at, i - at));
  }
  return out;
}

// A body line that would read as a turn header once written: the header's shape, after any number
// of backslashes. Writing adds one backslash in front, reading takes one away, so the escape is
// exact both ways and a log written before it reads as it always did.
const frame::pattern &_header_like() {
  static const frame::pattern p(R"(^\\*\*\*(you|ossel)\*\* \x{00b7} )", "m");
  return p;
}

std::string _escape_body(std::string_view body) {
  return _header_like().replace_all(body, [](const frame::match &m) { return "\\" + m.str(0); });
}

std::string _unescape_body(std::string_view body) {
  static const frame::pattern escaped(R"(^\\(\\*\*\*(you|ossel)\*\* \x{00b7} ))", "m");
  return escaped.replace_all(body, [](const frame::match &m) { return m.str(1); });
}

}  // namespace

std::string system_folder_name() { return frame::SYSTEM_FOLDER; }
std::string chatlog_folder_name() { return std::string(frame::SYSTEM_FOLDER) + "/" + frame::CHATLOG_FOLDER; }
std::string activity_folder_name() { return std::string(frame::SYSTEM_FOLDER) + "/" + frame::ACTIVITY_FOLDER; }

std::string chatlog_path(std::string_view date) { return _day_file(date, frame::CHATLOG_FOLDER); }
std::string chatlog_path(const local_time &day) { return chatlog_path(iso_date(day)); }
std::string activity_path(std::string_view date) { return _day_file(date, frame::ACTIVITY_FOLDER); }
std::string activity_path(const local_time &day) { return activity_path(iso_date(day)); }

std::string format_activity_line(std::string_view event, std::string_view details, const local_time &t) {
  const std::string_view ev = frame::trim(event);
  std::string det(frame::trim(details));
  // One event, one line: no line end of any kind survives inside the details.
  for (auto &c : det)
    if (c == '\n' || c == '\r') c = ' ';
  if (ev.empty() || det.empty()) return "";
  return iso_date(t) + " " + fmt_clock(t) + " \u00b7 " + std::string(ev) + " \u00b7 " + det + "\n";
}

void log_activity(std::string_view event, std::string_view details, const local_time &t) noexcept {
  try {
    const std::string line = format_activity_line(event, details, t);
    if (line.empty()) return;
    _make_system_folder(frame::ACTIVITY_FOLDER);
    const auto p = abs_path(activity_device_path(iso_date(t)));
    fs::create_directories(p.parent_path());
    frame::file_lock lock(p);
    // Appended in place with one write, so overlapping events never mix inside a line.
    const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const ssize_t n = ::write(fd, line.data(), line.size());
    (void)n;  // a lost log line is accepted
    ::close(fd);
  } catch (...) {
    // Recording an event never fails the action it records.
  }
}

std::string activity_device_path(std::string_view date) {
  std::string rel = activity_path(date);
  rel.insert(rel.size() - 3, "." + device_id());
  return rel;
}

std::string load_activity_for_date(std::string_view date) {
  const std::string rel = activity_path(date);
  if (!_has_log_folder(frame::ACTIVITY_FOLDER)) {
    abs_path(rel);
    return "";
  }
  // The day's shared file (older servers, or written by hand), then every device's own file.
  std::vector<std::string> texts;
  texts.push_back(_read_log(rel));
  for (const auto &other : day_log_files(rel)) texts.push_back(_read_log(other));
  return merge_activity(texts);
}

std::string load_activity_for_date(const local_time &day) { return load_activity_for_date(iso_date(day)); }

void save_chat_turn(std::string_view role, std::string_view content, const local_time &t) noexcept {
  try {
    if (role != "you" && role != "ossel") return;
    const std::string_view text = frame::trim(content);
    if (text.empty()) return;
    std::string block = "**" + std::string(role) + "** \u00b7 " + fmt_clock(t) + "\n";
    (block += _escape_body(text)) += '\n';
    _make_system_folder(frame::CHATLOG_FOLDER);
    append_note(chatlog_path(t), block);
  } catch (...) {
    // A lost chat turn is accepted; the reply itself must not fail.
  }
}

std::vector<chat_turn> load_chat_for_date(std::string_view date) {
  const std::string rel = chatlog_path(date);
  std::vector<chat_turn> turns;
  if (!_has_log_folder(frame::CHATLOG_FOLDER)) {
    abs_path(rel);
    return turns;
  }
  const std::string text = _read_log(rel);
  static const frame::pattern header(R"(^\*\*(you|ossel)\*\* \x{00b7} .*$)", "m");
  const auto heads = header.find_all(text);
  for (std::size_t i = 0; i < heads.size(); ++i) {
    std::size_t from = heads[i].end();
    if (from < text.size() && text[from] == '\n') ++from;
    const std::size_t to = i + 1 < heads.size() ? heads[i + 1].begin() : text.size();
    const std::string_view body = frame::trim(std::string_view(text).substr(from, to > from ? to - from : 0));
    if (body.empty()) continue;
    turns.push_back({heads[i].view(1) == "you" ? "user" : "assistant", _unescape_body(body)});
  }
  return turns;
}

std::vector<chat_turn> load_chat_for_date(const local_time &day) { return load_chat_for_date(iso_date(day)); }

std::string memory_seed() {
  return "# OSSEL AI \u2014 Memory & Conventions\n"
         "\n"
         "OSSEL reads this note every session and follows it. You and Claude can edit it directly; OSSEL appends "
         "to the **Learned** section when you tell it to remember something.\n"
         "\n"
         "## Conventions\n"
         "\n"
         "## Learned\n";
}

std::string read_memory() {
  try {
    return read_note(frame::MEMORY_NOTE);
  } catch (const domain_error &) {
    return "";
  }
}

std::string append_memory(std::string_view text) {
  const std::string rule = _collapse_space(text);
  if (rule.empty()) throw domain_error(fault_kind::BAD_ARGUMENT, "nothing to remember");
  const std::string bullet = "- " + rule;
  frame::file_lock lock(abs_path(frame::MEMORY_NOTE));
  // Only a missing note is seeded: an unreadable one is reported, never overwritten.
  std::string current;
  try {
    current = read_note(frame::MEMORY_NOTE);
  } catch (const domain_error &e) {
    if (e.fault != fault_kind::MISSING) throw;
  }
  if (frame::trim(current).empty())
    write_note(frame::MEMORY_NOTE, memory_seed() + bullet + "\n");
  else
    patch_section(frame::MEMORY_NOTE, "## Learned", bullet);
  return bullet;
}

}  // namespace ossel::vault
