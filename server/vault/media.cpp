/*
 * Stores, names, finds, lists and counts the files of the attachments folder, whose vault path is
 * worked out again from the "attachments_folder" state value at every call.
 * save_attachment_from_bytes names a new file through new_attachment_name (cleaned stem, local
 * time stamp, random part, cleaned extension) and creates it only if no file has that name,
 * retrying with a new random part on a clash. list_attachments and count_attachments_by_kind both
 * walk the folder through _each_media_file, which passes on only direct entries that are regular
 * files after following links, and both sort each file with attachment_kind. attachment_abs turns
 * a vault path into an existing file, and can also look under the current folder.
 */
#include "server/vault/media.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>

#include "server/frame/app_paths.h"
#include "server/frame/atomic_file.h"
#include "server/frame/state_value.h"
#include "server/frame/text.h"
#include "server/vault/paths.h"

namespace ossel::vault {

namespace {

// Removes every copy of `c` from both ends, not just one: "//a//" with '/' gives "a".
std::string_view _strip_char(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

bool _name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// Every run of characters outside [A-Za-z0-9._-] becomes one "-". Working on bytes gives the
// same result as on characters: a multi-byte character is a run of outside bytes.
std::string _clean(std::string_view s) {
  std::string out;
  bool in_run = false;
  for (char c : s) {
    if (_name_char(c)) {
      out += c;
      in_run = false;
    } else if (!in_run) {
      out += '-';
      in_run = true;
    }
  }
  return out;
}

// Zero-pads to two digits for the time stamp: 7 becomes "07", 12 stays "12".
std::string _two(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// Skips every dot-name, "." and ".." among them; the length check plus the prefix test match
// exactly "thumbs.db" in any letter case, so "thumbs.dbx" is kept.
bool _excluded_name(const char *name) {
  if (name[0] == '.') return true;
  return std::string_view(name).size() == 9 && frame::starts_with_icase_ascii(name, "thumbs.db");
}

// Looks at the attachments folder's direct files (dot-names, thumbs.db and non-files left out).
template <class Fn>
void _each_media_file(Fn fn) {
  // Computed once, so every file handed to `fn` gets the same folder prefix.
  const std::string folder = attachments_folder_name();
  fs::path dir;
  try {
    dir = abs_path(folder);
  } catch (const domain_error &) {
    return;  // a setting that leaves the vault lists nothing
  }
  DIR *d = ::opendir(dir.c_str());
  if (!d) return;
  // The directory's descriptor lets fstatat look up each entry relative to the open folder.
  const int dfd = ::dirfd(d);
  while (const dirent *e = ::readdir(d)) {
    if (_excluded_name(e->d_name)) continue;
    // d_type is a cheap first filter. Links and entries of unknown type still go on to fstatat,
    // which follows links (flag 0), so a link to a regular file is listed and a link to a folder
    // is not.
    if (e->d_type != DT_REG && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
    struct stat st {};
    if (::fstatat(dfd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    fn(folder, e->d_name, st);
  }
  ::closedir(d);
}

}  // namespace

// Example: a setting " Media/ " trims to "Media". It has no slash, so the result is SYSTEM_FOLDER
// + "/Media". A setting "a\b" becomes "a/b" and stays at the vault root. A missing, blank or
// unreadable setting gives the fallback.
std::string attachments_folder_name() {
  const std::string fallback = std::string(frame::SYSTEM_FOLDER) + "/" + frame::ATTACHMENTS_FOLDER;
  std::optional<std::string> value;
  try {
    value = frame::state_string("attachments_folder");
  } catch (const std::exception &) {
    return fallback;  // an unreadable state file means the default folder
  }
  if (!value) return fallback;
  std::string_view v = frame::trim(*value);
  v = _strip_char(v, '/');
  v = _strip_char(v, '\\');
  if (v.empty()) return fallback;
  if (v.find_first_of("/\\") == std::string_view::npos) return std::string(frame::SYSTEM_FOLDER) + "/" + std::string(v);
  std::string out(v);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Example: "dir/clip.MP4" keeps "clip.MP4", then "mp4", which gives "video"; "notes" and "..."
// give "other".
std::string attachment_kind(std::string_view file_name) {
  const auto slash = file_name.find_last_of("/\\");
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  // Leading dots belong to the name: ".png" has no extension.
  const auto first = file_name.find_first_not_of('.');
  if (first == std::string_view::npos) return "other";
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot < first) return "other";
  const std::string ext = frame::to_lower(file_name.substr(dot + 1));
  static const char *const images[] = {"png", "jpg", "jpeg", "gif", "webp", "bmp", "tiff", "tif", "svg", "ico"};
  static const char *const videos[] = {"mp4", "webm", "mov", "mkv", "avi", "m4v", "wmv", "flv"};
  static const char *const audio[] = {"mp3", "wav", "ogg", "m4a", "flac", "opus", "aac", "wma"};
  for (const char *e : images)
    if (ext == e) return "image";
  for (const char *e : videos)
    if (ext == e) return "video";
  for (const char *e : audio)
    if (ext == e) return "audio";
  return "other";
}

// Example: stem " My Shot! " cleans to "My-Shot-" and strips to "My-Shot"; ext ".PNG" gives "png";
// the result is "My-Shot-" + year-month-day-hour-minute-second + "-" + rand + ".png".
std::string new_attachment_name(std::string_view ext, std::optional<std::string_view> stem, const std::tm &when,
                                 std::string_view rand) {
  std::string_view s = stem ? frame::trim(*stem) : std::string_view();
  std::string clean_stem = std::string(_strip_char(_clean(s.empty() ? "screenshot" : s), '-'));
  if (clean_stem.empty()) clean_stem = "screenshot";

  while (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  std::string clean_ext = _clean(frame::to_lower(ext));
  if (clean_ext.empty()) clean_ext = "png";  // an empty extension would end the name in a bare dot

  const std::string stamp = std::to_string(when.tm_year + 1900) + "-" + _two(when.tm_mon + 1) + "-" +
                            _two(when.tm_mday) + "-" + _two(when.tm_hour) + "-" + _two(when.tm_min) + "-" +
                            _two(when.tm_sec);
  return clean_stem + "-" + stamp + "-" + std::string(rand) + "." + clean_ext;
}

// The local time is read once, so retries differ only in the random part. abs_path errors are not
// caught here, so a folder setting that leaves the vault reaches the caller.
std::optional<std::string> save_attachment_from_bytes(std::string_view bytes, std::string_view ext,
                                                      std::optional<std::string_view> stem) {
  if (bytes.empty()) return std::nullopt;
  const std::string folder = attachments_folder_name();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);

  // A fresh random part on the rare clash: an existing file is never overwritten.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string rel = folder + "/" + new_attachment_name(ext, stem, local, frame::random_hex(4));
    const fs::path target = abs_path(rel);
    std::error_code ec;
    // The folder is created on demand; if that fails, the result is nullopt.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::nullopt;
    // O_EXCL makes the open fail with EEXIST instead of replacing a file. That failure starts the
    // next attempt; after 8 clashes the result is nullopt.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    std::size_t done = 0;
    bool ok = true;
    // write may take fewer bytes than asked, so the loop goes on from `done` and retries calls cut
    // short by a signal.
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    // A failing close counts as a failed save too.
    if (::close(fd) != 0) ok = false;
    if (!ok) {
      ::unlink(target.c_str());  // no half-written file stays behind
      return std::nullopt;
    }
    return rel;
  }
  return std::nullopt;
}

// Only regular files answer. abs_path errors inside the try become nullopt, but refuse_control
// runs before it, so its error reaches the caller.
std::optional<fs::path> attachment_abs(std::string_view vault_path) {
  auto existing = [](std::string_view p) -> std::optional<fs::path> {
    const fs::path r = abs_path(p);
    std::error_code ec;
    if (fs::is_regular_file(r, ec)) return r;
    return std::nullopt;
  };
  // Not a missing file but a refused name: the caller answers it as a bad path.
  refuse_control(vault_path);
  try {
    if (auto r = existing(vault_path)) return r;
    // Example: "/Old/pic.png" becomes "Old/pic.png"; its first segment "Old" is not the folder, so
    // folder + "/pic.png" is tried. A path with no slash was already tried as written.
    std::string p(frame::trim(vault_path));
    std::replace(p.begin(), p.end(), '\\', '/');
    p.erase(0, p.find_first_not_of('/'));
    const auto slash = p.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string folder = attachments_folder_name();
    if (p.substr(0, slash) == folder) return std::nullopt;
    return existing(folder + "/" + p.substr(slash + 1));
  } catch (const domain_error &) {
    return std::nullopt;
  }
}

// The plural filter maps to a singular kind; any other value leaves `keep` null and keeps every
// file.
std::vector<media_item> list_attachments(std::string_view kind) {
  const char *keep = kind == "images" ? "image" : kind == "videos" ? "video" : kind == "audio" ? "audio" : nullptr;
  std::vector<media_item> items;
  _each_media_file([&](const std::string &folder, const char *name, const struct stat &st) {
    std::string k = attachment_kind(name);
    if (keep && k != keep) return;
    media_item it;
    it.basename = name;
    it.rel_path = folder + "/" + it.basename;
    it.kind = std::move(k);
    // Example: tv_sec 100 and tv_nsec 500000000 give 100.5.
    it.mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    it.size = static_cast<std::uint64_t>(st.st_size);
    items.push_back(std::move(it));
  });
  // The stable sort keeps directory order among files with equal times.
  std::stable_sort(items.begin(), items.end(),
                   [](const media_item &a, const media_item &b) { return a.mtime > b.mtime; });
  return items;
}

media_counts count_attachments_by_kind() {
  media_counts c;
  _each_media_file([&](const std::string &, const char *name, const struct stat &) {
    // `all` counts "other" files too, so the three kind counts can sum to less than it.
    ++c.all;
    const std::string k = attachment_kind(name);
    if (k == "image") ++c.images;
    else if (k == "video") ++c.videos;
    else if (k == "audio") ++c.audio;
  });
  return c;
}

}  // namespace ossel::vault
