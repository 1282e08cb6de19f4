/*
 * Reports the lines the user has lately added to notes, for the assistant's per-turn context.
 * recently_edited_notes reads the activity logs for today and yesterday. It keeps the .md paths
 * whose log time falls inside the window, one entry per path, newest first. new_lines compares a
 * note's non-blank lines against a snapshot file kept under the app's data folder.
 * recent_changes_section ties the two together and rewrites a note's snapshot only after that
 * note's lines are shown, so each line is offered once.
 */
#include "server/vault/scanner.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "server/frame/app_paths.h"
#include "server/frame/atomic_file.h"
#include "server/frame/pattern.h"
#include "server/frame/text.h"
#include "server/vault/logs.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"

namespace ossel::vault {

namespace fs = std::filesystem;
namespace chr = std::chrono;

namespace {

constexpr std::size_t kLinesPerNote = 20;
// The budget is counted in UTF-8 characters, not bytes. Each chunk also costs 2 more for the
// blank-line separator between chunks.
constexpr std::size_t kSectionChars = 1500;

// Returns the first 4 digest bytes as 8 lower-case hex digits, so a byte 0x9e gives "9e". If the
// digest fails, a fixed prefix is returned so a file name can still be formed.
std::string _sha1_prefix(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha1(), nullptr) != 1) return "00000000";
  static const char *hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < 4; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// Lines split at LF, CR or CR LF, each without trailing white space, blank ones dropped.
std::vector<std::string_view> _content_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const auto line = frame::trim_right(text.substr(start, end - start));
    if (!line.empty()) out.push_back(line);
    // CR LF is skipped as one break of 2 bytes, and a lone CR or LF as 1. For example, in "a\r\nb"
    // the break is found at 1, so the next line starts at 3.
    start = end + ((end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ? 2 : 1);
  }
  return out;
}

using moment = chr::local_time<chr::seconds>;

// Builds a comparable local moment from the separate date and clock fields. It is used only for
// the cutoff test and for ordering.
moment _moment(const local_time &t) {
  return moment(chr::local_days(chr::year(t.year) / t.month / t.day)) + chr::hours(t.hour) + chr::minutes(t.minute) +
         chr::seconds(t.second);
}

// The moment of an activity line's date and 12-hour clock, when they name a real one.
std::optional<local_time> _line_moment(std::string_view date, int hour12, int minute, bool pm) {
  if (!valid_iso_date(std::string(date)) || hour12 < 1 || hour12 > 12 || minute > 59) return std::nullopt;
  local_time t;
  t.year = std::stoi(std::string(date.substr(0, 4)));
  t.month = std::stoi(std::string(date.substr(5, 2)));
  t.day = std::stoi(std::string(date.substr(8, 2)));
  // Converts a 12-hour clock to 24-hour: 12 AM gives 0, 12 PM gives 12 and 3 PM gives 15.
  t.hour = hour12 % 12 + (pm ? 12 : 0);
  t.minute = minute;
  return t;
}

}  // namespace

std::string snapshot_file_name(std::string_view vault_path) {
  std::string name;
  for (char c : vault_path) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
    // One "_" per character: the continuation bytes of a UTF-8 sequence add none.
    if (keep) name += c;
    else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) name += '_';
  }
  return name + "." + _sha1_prefix(vault_path) + ".snap";
}

fs::path snapshot_path(std::string_view vault_path) {
  return frame::app_root() / "data" / "note_snapshots" / snapshot_file_name(vault_path);
}

std::string read_snapshot(std::string_view vault_path) {
  std::ifstream in(snapshot_path(vault_path), std::ios::binary);
  // A missing or unopenable snapshot gives "", so every line of the note counts as new.
  if (!in) return "";
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // A snapshot that is not valid UTF-8 is treated as absent.
  return frame::utf8_valid(text) ? text : "";
}

void write_snapshot(std::string_view vault_path, std::string_view text) noexcept {
  try {
    const fs::path p = snapshot_path(vault_path);
    // A copy of a note's text in the data folder: readable by its owner only, like the rest there.
    std::error_code ec;
    if (!fs::is_directory(p.parent_path(), ec)) frame::create_private_directories(p.parent_path());
    // O_NOFOLLOW refuses to open through a symlink at the snapshot path, and O_TRUNC replaces any
    // earlier contents.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    (void)::fchmod(fd, 0600);  // one an earlier version left readable
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  } catch (const std::exception &) {
    // A cache write that fails only means the same lines may be offered again.
  }
}

std::vector<std::string> new_lines(std::string_view vault_path, std::optional<std::string_view> current) {
  std::string text;
  if (current) {
    text = std::string(*current);
  } else {
    try {
      text = read_note(vault_path);
    } catch (const domain_error &e) {
      // A path that leaves the vault still throws. Any other read failure means the note offers no
      // lines.
      if (e.fault == fault_kind::BAD_PATH) throw;
      return {};
    }
  }
  const std::string snap = read_snapshot(vault_path);
  // The set holds views into `snap`, which outlives both loops. A line counts as old if it appears
  // anywhere in the snapshot, and repeated new lines are all kept. For example, snapshot "a\nb"
  // and note "b\nc\nc" give {"c","c"}.
  std::unordered_set<std::string_view> seen;
  for (auto line : _content_lines(snap)) seen.insert(line);
  std::vector<std::string> out;
  for (auto line : _content_lines(text))
    if (!seen.contains(line)) out.emplace_back(line);
  return out;
}

std::vector<recent_entry> recently_edited_notes(chr::minutes window, const local_time &now) {
  static const frame::pattern line_shape(
      R"(([0-9]{4}-[0-9]{2}-[0-9]{2})\s+([0-9]{1,2}):([0-9]{2})\s+(AM|PM)\s+\x{00B7}\s+)"
      R"((?:note edited|note appended|note created|note renamed|note moved)\s+\x{00B7}\s+(.+))");
  // Entries stamped strictly before the cutoff are dropped.
  const moment cutoff = _moment(now) - window;
  std::vector<recent_entry> out;
  std::unordered_map<std::string, std::size_t> index;
  // Only these two days' logs are read, so a window longer than a day still sees just them.
  for (const local_time &day : {now, add_days(now, -1)}) {
    std::string log;
    try {
      log = load_activity_for_date(day);
    } catch (const domain_error &) {
      continue;  // a log that cannot be reached counts as empty
    }
    std::size_t start = 0;
    while (start < log.size()) {
      std::size_t end = log.find('\n', start);
      if (end == std::string::npos) end = log.size();
      const auto line = frame::trim(std::string_view(log).substr(start, end - start));
      start = end + 1;
      auto m = line_shape.full_match(line);
      if (!m) continue;
      std::string_view path = m->view(5);
      // For rename and move lines, the path after the arrow is the note's current one.
      if (auto arrow = path.find("\u2192"); arrow != std::string_view::npos)
        path = frame::trim(path.substr(arrow + std::string_view("\u2192").size()));
      if (!frame::ends_with_icase_ascii(path, ".md")) continue;
      auto when = _line_moment(m->view(1), std::stoi(m->str(2)), std::stoi(m->str(3)), m->view(4) == "PM");
      if (!when || _moment(*when) < cutoff) continue;
      // `index` maps each path to its slot in `out`. When a path repeats, only its latest moment
      // is kept.
      auto [it, added] = index.try_emplace(std::string(path), out.size());
      if (added) out.push_back({std::string(path), *when});
      else if (_moment(*when) > _moment(out[it->second].when)) out[it->second].when = *when;
    }
  }
  // The stable sort keeps equal moments in log order, with today's log read first.
  std::stable_sort(out.begin(), out.end(),
                   [](const recent_entry &a, const recent_entry &b) { return _moment(a.when) > _moment(b.when); });
  return out;
}

std::string recent_changes_section(const std::optional<std::string> &active_note_path, const local_time &now) {
  std::vector<std::string> chunks;
  std::size_t total = 0;
  for (const auto &entry : recently_edited_notes(chr::hours(2), now)) {
    if (active_note_path && entry.path == *active_note_path) continue;
    std::string text;
    std::vector<std::string> added;
    try {
      if (is_private(entry.path)) continue;
      text = read_note(entry.path);
      // The text just read is passed in, so the diff and the later snapshot use the same text.
      added = new_lines(entry.path, text);
    } catch (const domain_error &) {
      continue;  // a note that cannot be read now has nothing to offer
    }
    if (added.empty()) continue;
    std::string chunk = entry.path + ":";
    for (std::size_t i = 0; i < added.size() && i < kLinesPerNote; ++i) chunk += "\n  + " + added[i];
    const std::size_t len = frame::utf8_length(chunk);
    // Stops at the first chunk that does not fit; smaller later chunks are not tried. For example,
    // with 1400 already used, a 150-character chunk makes 1550, which exceeds 1500, so the section
    // ends.
    if (total + len > kSectionChars) break;
    chunks.push_back(std::move(chunk));
    total += len + 2;
    // Notes left out because of the budget keep their old snapshot, so their lines can still be
    // offered on a later turn.
    write_snapshot(entry.path, text);
  }
  if (chunks.empty()) return "";
  std::string out =
      "RECENT NOTE CHANGES (lines the user added since you last saw \u2014 bring up casually IF relevant, don't force "
      "it):\n";
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i) out += "\n\n";
    out += chunks[i];
  }
  return out;
}

}  // namespace ossel::vault
