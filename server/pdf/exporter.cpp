/*
 * Exports a vault note to PDF. It checks the path and the note's text, finds a browser, and
 * renders the note to HTML. It then writes that HTML to a staging file beside the target PDF in
 * System/Exports, under a lock on the PDF's path. The browser prints the staging page, reached as
 * a file URL, headlessly to the PDF. Success is judged only by the PDF existing afterwards; the
 * staging file is removed on every exit, and the vault-relative path is logged and returned.
 */
#include "server/pdf/exporter.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "server/frame/file_lock.h"
#include "server/frame/text.h"
#include "server/pdf/browser.h"
#include "server/pdf/note_html.h"
#include "server/vault/logs.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"

namespace ossel::pdf {

namespace {

using frame::fault_kind;
namespace fs = std::filesystem;

constexpr std::chrono::seconds kBrowserLimit{45};
constexpr std::size_t kTailChars = 200;

// Encodes byte by byte, so each byte of a multi-byte UTF-8 character becomes its own escape. For
// example, "My Notes/a#b" becomes "My%20Notes/a%23b".
std::string _url_path(const fs::path &p) {
  // Percent-encode everything but unreserved characters and "/", so spaces, "#" or "%" in the
  // vault's folder names cannot cut the URL short.
  static const char *hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : p.generic_string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      ((out += '%') += hex[c >> 4]) += hex[c & 15];
    }
  }
  return out;
}

// The last characters of the browser's error output, decoded with replacement and trimmed.
std::string _tail(const std::string &raw) {
  std::string text;
  std::size_t i = 0;
  while (i < raw.size()) frame::utf8_append(text, frame::utf8_next(raw, i));
  const std::string trimmed(frame::trim(text));
  const std::size_t len = frame::utf8_length(trimmed);
  if (len <= kTailChars) return trimmed;
  return trimmed.substr(frame::utf8_offset(trimmed, len - kTailChars));
}

// The note's file name without its ".md".
std::string _title(const std::string &path) {
  // Keeps what follows the last "/" or "\": "Projects/My Plan.md" gives "My Plan.md", then "My
  // Plan".
  std::string title = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (title.find('\\') != std::string::npos) title = title.substr(title.rfind('\\') + 1);
  // Drops three characters; this relies on export_note having already checked the ".md" ending.
  title.resize(title.size() - 3);
  return title;
}

// "YYYY-MM-DD_HHMM" in local time.
std::string _stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M", &local);
  return stamp;
}

// Removes the staging page on every way out.
struct staging_guard {
  fs::path path;
  ~staging_guard() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

}  // namespace

std::string browser_exporter::export_note(std::string_view raw) {
  const std::string path(frame::trim(raw));
  // The suffix test ignores ASCII case, so "Plan.MD" is accepted.
  if (!frame::ends_with_icase_ascii(path, ".md")) throw export_error(fault_kind::BAD_INPUT, "path must end in .md");
  if (!vault::exists(path)) throw export_error(fault_kind::NOT_FOUND, "note not found: " + path);
  const std::string text = vault::read_note(path);
  if (frame::trim(text).empty()) throw export_error(fault_kind::BAD_INPUT, "note is empty — nothing to export");
  const auto browser = find_browser();
  if (!browser) throw export_error(fault_kind::FAILED, "Microsoft Edge not found — PDF export needs msedge.exe");

  const std::string title = _title(path);
  const std::string html = note_to_html(title, text);
  // For example, "My Plan.md" exported at 14:05 gives "System/Exports/My_Plan_<date>_1405.pdf";
  // the stamp has only minute resolution.
  const std::string out_rel = "System/Exports/" + safe_export_name(title) + "_" + _stamp() + ".pdf";
  const fs::path out = vault::abs_path(out_rel);
  // Two exports of one note in one minute share the output and staging names.
  frame::file_lock lock(out);
  std::error_code ec;
  fs::create_directories(out.parent_path(), ec);
  if (ec) throw export_error(fault_kind::FAILED, "couldn't stage html: " + ec.message());

  // The staging page is named after the PDF with ".html" appended, so the lock on the PDF's path
  // covers it too.
  staging_guard staging{out.string() + ".html"};
  {
    std::ofstream f(staging.path, std::ios::binary | std::ios::trunc);
    f << html;
    f.close();
    if (!f) throw export_error(fault_kind::FAILED, "couldn't stage html: " + std::string(std::strerror(errno)));
  }
  fs::remove(out, ec);  // success is judged by the file existing afterwards
  std::vector<std::string> args = {"--headless=new", "--disable-gpu", "--no-pdf-header-footer",
                                   "--print-to-pdf=" + out.string()};
  // Chromium refuses to start as root unless its sandbox is off.
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("file://" + _url_path(staging.path));
  const browser_run run = run_browser(*browser, args, kBrowserLimit);
  if (!run.launch_failure.empty()) throw export_error(fault_kind::FAILED, "edge launch failed: " + run.launch_failure);
  if (run.timed_out) throw export_error(fault_kind::FAILED, "edge --print-to-pdf timed out (45s)");
  // A browser that ran and exited without writing the PDF lands here; its error tail, or
  // "(silent)", explains the failure.
  if (!fs::is_regular_file(out, ec)) {
    std::string tail = _tail(run.error_output);
    if (tail.empty()) tail = "(silent)";
    throw export_error(fault_kind::FAILED, "pdf wasn't written. edge said: " + tail);
  }
  vault::log_activity("note exported to pdf", out_rel);
  return out_rel;
}

// Keeps ASCII letters, digits, "_" and "-". Each run of other bytes becomes one "_", and
// underscores are trimmed from both ends. For example, " a/b " gives "_a_b_" and then "a_b".
// Non-ASCII bytes count as other, so "Café" gives "Caf_", which trims to "Caf".
std::string safe_export_name(std::string_view title) {
  std::string out;
  bool in_run = false;
  for (char c : title) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (ok) {
      out += c;
      in_run = false;
    } else if (!in_run) {
      out += '_';
      in_run = true;
    }
  }
  const auto a = out.find_first_not_of('_');
  if (a == std::string::npos) return "note";
  return out.substr(a, out.find_last_not_of('_') - a + 1);
}

}  // namespace ossel::pdf
