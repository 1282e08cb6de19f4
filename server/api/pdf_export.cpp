/*
 * Turns one vault note into a PDF: the markdown becomes a self-contained HTML page with an inline
 * style sheet, staged next to the target PDF and printed by a headless browser found at fixed
 * install paths or in PATH. export_note_pdf runs the steps in a fixed order: validate the note,
 * find the browser, build the HTML, take the output's file lock, stage the page, delete any old
 * PDF, run the browser under a time limit, then require the PDF to exist. A guard removes the
 * staging page on every exit, and each refusal or failure leaves as an export_error carrying its
 * kind.
 */
#include "server/api/pdf_export.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include "server/frame/file_lock.h"
#include "server/frame/pattern.h"
#include "server/frame/text.h"
#include "server/vault/front_matter.h"
#include "server/vault/logs.h"
#include "server/vault/notes.h"
#include "server/vault/paths.h"

// The process environment, handed unchanged to the spawned browser so it sees the server's
// environment variables.
extern char **environ;

namespace ossel::api {

namespace {

using frame::fault_kind;
using frame::ordered_json;
namespace fs = std::filesystem;

// Upper bound for the whole browser run, from spawn to the last pipe closing; the timeout message
// in export_note_pdf spells out the same 45 seconds, so both change together.
constexpr int kBrowserSeconds = 45;
// Length of the error tail shown to the caller, counted in UTF-8 code points rather than bytes.
constexpr std::size_t kTailChars = 200;

// Copied verbatim into the page's style element; the ul.tasks, .task and .task.done selectors
// match the class names note_to_html writes for task lists.
constexpr const char *kStyle =
    "body{font-family:'Segoe UI', -apple-system, sans-serif;max-width:720px;margin:2em auto;padding:0 1em;"
    "color:#222;line-height:1.55}"
    "h1{font-size:1.9em;margin:0 0 .4em}"
    "h2{font-size:1.4em;color:#2c5db0;margin-top:1.2em}"
    "h3{font-size:1.2em;color:#2c5db0}"
    "h4{font-size:1.05em;color:#2c5db0}"
    "p{margin:.55em 0}"
    "ul{padding-left:1.4em}"
    "li{margin:.15em 0}"
    "code{background:#f0f0f4;padding:.05em .35em;border-radius:3px;font-family:'Cascadia Mono', Consolas, monospace;"
    "font-size:.92em}"
    "pre{background:#f6f6f9;padding:.8em 1em;border-radius:4px;overflow-x:auto}"
    "pre code{background:transparent;padding:0}"
    "a{color:#2c5db0;word-break:break-all}"
    "ul.tasks{list-style:none;padding-left:0}"
    "ul.tasks li{padding:.1em 0}"
    ".task.done{color:#8a8a94;text-decoration:line-through}";

// Each pattern is compiled once, on first call, as a function-local static; lookup is by name, and
// any name not listed returns the bullet pattern.
const frame::pattern &_re(const char *which) {
  // Case-insensitive, so "Tags:" and "PRIVACY :" also count as header lines.
  static const frame::pattern meta(R"(^\s*(created|tags|private|privacy)\s*:)", "i");
  static const frame::pattern embed(R"(!\[\[([^\]]+)\]\])");
  static const frame::pattern link(R"(\[([^\]]+)\]\(([^)]+)\))");
  static const frame::pattern wiki(R"(\[\[([^\]|]+)(?:\|[^\]]*)?\]\])");
  static const frame::pattern strong(R"(\*\*([^*]+)\*\*)");
  static const frame::pattern em(R"(\*([^*]+)\*)");
  static const frame::pattern code(R"(`([^`]+)`)");
  // "## Plan" gives group 1 "##" and group 2 "Plan"; five or more '#' do not match.
  static const frame::pattern heading(R"(^(#{1,4})\s+(.*)$)", "s");
  static const frame::pattern task(R"(^\s*[-*+]\s+\[([ xX])\]\s+(.*)$)", "s");
  static const frame::pattern bullet(R"(^\s*[-*+]\s+(.*)$)", "s");
  const std::string_view w = which;
  if (w == "meta") return meta;
  if (w == "embed") return embed;
  if (w == "link") return link;
  if (w == "wiki") return wiki;
  if (w == "strong") return strong;
  if (w == "em") return em;
  if (w == "code") return code;
  if (w == "heading") return heading;
  if (w == "task") return task;
  return bullet;
}

// Splits on '\n', dropping one '\r' before it, and yields no extra empty line for a final newline:
// "a\r\nb\n" gives {"a","b"}, while "" and "\n" both give one empty line. The views point into
// text, which must outlive the result.
std::vector<std::string_view> _lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  if (!out.empty() && out.back().empty() && !text.empty() && text.back() == '\n') out.pop_back();
  return out;
}

std::string _url_path(const fs::path &p) {
  // Percent-encode everything but unreserved characters and "/", so spaces, "#" or "%" in the
  // vault's folder names cannot cut the URL short.
  static const char *hex = "0123456789ABCDEF";
  std::string out;
  // Each byte of the forward-slash form is handled alone, so a multi-byte UTF-8 character becomes
  // several %XX groups; "My Notes/a#b" becomes "My%20Notes/a%23b".
  for (unsigned char c : p.generic_string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      ((out += '%') += hex[c >> 4]) += hex[c & 15];
    }
  }
  return out;
}

// Outcome of one browser run: whether the deadline cut it short, and what it wrote to stderr;
// stdout is read and dropped.
struct browser_run {
  bool timed_out = false;
  std::string error_output;
};

// Starts the browser in its own process group, collects its output, and kills the whole group
// once the time limit passes (the browser starts helper processes of its own).
browser_run _run_browser(const fs::path &exe, const std::vector<std::string> &args) {
  // Both pipes are close-on-exec; the dup2 actions below give the child copies on 1 and 2 without
  // that flag, so only those reach the browser.
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw export_error(fault_kind::FAILED, std::string("edge launch failed: OSError: ") + std::strerror(errno));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    throw export_error(fault_kind::FAILED, std::string("edge launch failed: OSError: ") + std::strerror(e));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stdin comes from /dev/null so the browser never reads the server's own input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
#ifdef __GLIBC__
  // Where available, closes every descriptor above stderr in the child, so descriptors the server
  // opened without close-on-exec do not leak into the browser.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Process group 0 makes the child the leader of a new group whose id is its pid, which
  // kill(-pid) after a timeout relies on.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);

  // argv holds pointers into argv_s, so argv_s must stay alive until posix_spawn returns; argv[0]
  // is the executable's own path.
  std::vector<std::string> argv_s;
  argv_s.push_back(exe.string());
  for (const auto &a : args) argv_s.push_back(a);
  std::vector<char *> argv;
  for (auto &a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does no PATH search, so exe must be a full path, as find_browser returns.
  const int err = ::posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its copies of the write ends right after spawning, so the reads below see
  // end-of-file once the browser and any helper holding its stdout or stderr have closed theirs.
  posix_spawnattr_destroy(&attr);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (err != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    // errno is mapped to the names the error message uses: ENOENT gives FileNotFoundError, EACCES
    // or EPERM give PermissionError, anything else OSError.
    const char *kind = err == ENOENT ? "FileNotFoundError" : (err == EACCES || err == EPERM) ? "PermissionError" : "OSError";
    throw export_error(fault_kind::FAILED, std::string("edge launch failed: ") + kind + ": " + std::strerror(err));
  }

  browser_run run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kBrowserSeconds);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[8192];
  while (open_fds > 0) {
    // The remaining time is recomputed on each pass, so interrupted or empty polls never stretch
    // the run past the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      break;
    }
    const int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    // A zero return is poll's own timeout; the next pass finds no time left and marks the run
    // timed out.
    if (n <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Hang-up and error states are read too: the read then returns 0 or fails, and that pipe is
      // closed and dropped by setting its fd to -1, which poll ignores.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        // Stdout is drained only so the browser never blocks on a full pipe; only stderr is kept,
        // and once it passes 64 KiB it is cut to its last 32 KiB, so 70,000 bytes lose the first
        // 37,232.
        if (i == 1) {
          run.error_output.append(buf, static_cast<std::size_t>(got));
          // Only the tail is ever shown: keep memory bounded for a chatty browser.
          if (run.error_output.size() > 65536) run.error_output.erase(0, run.error_output.size() - 32768);
        }
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  // Only a timed-out run is killed; the negative pid sends SIGKILL to the whole group, helpers
  // included.
  if (run.timed_out) ::kill(-pid, SIGKILL);
  int status = 0;
  // Reaps the browser, retrying on EINTR; its exit status is not consulted, since export_note_pdf
  // judges success by the PDF existing.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // After a timeout break some pipes are still open; they are closed here.
  for (auto &f : fds)
    if (f.fd >= 0) ::close(f.fd);
  return run;
}

// The last `n` characters of the browser's error output, decoded with replacement and trimmed.
std::string _tail(const std::string &raw) {
  // Invalid UTF-8 is replaced while decoding, so the code-point count and offset below work on
  // valid text; a 250-character text keeps its last 200 characters.
  std::string text;
  std::size_t i = 0;
  while (i < raw.size()) frame::utf8_append(text, frame::utf8_next(raw, i));
  const std::string trimmed(frame::trim(text));
  const std::size_t len = frame::utf8_length(trimmed);
  if (len <= kTailChars) return trimmed;
  return trimmed.substr(frame::utf8_offset(trimmed, len - kTailChars));
}

// Removes the staging page on every way out.
struct staging_guard {
  fs::path path;
  // Removes with the error_code overload, so the destructor never throws, and a file that was
  // never written is not an error.
  ~staging_guard() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

}  // namespace

std::string export_note_pdf(std::string_view raw) {
  // The trimmed path is used for every later step, so " a.md " exports "a.md".
  const std::string path(frame::trim(raw));
  // The suffix test ignores ASCII case, so "Plan.MD" passes; the later resize drops those three
  // characters whatever their case.
  if (!frame::ends_with_icase_ascii(path, ".md")) throw export_error(fault_kind::BAD_INPUT, "path must end in .md");
  if (!vault::exists(path)) throw export_error(fault_kind::NOT_FOUND, "note not found: " + path);
  const std::string text = vault::read_note(path);
  if (frame::trim(text).empty()) throw export_error(fault_kind::BAD_INPUT, "note is empty — nothing to export");
  // The browser is looked up before any file is written, so a missing browser leaves nothing
  // behind.
  const auto browser = find_browser();
  if (!browser) throw export_error(fault_kind::FAILED, "Microsoft Edge not found — PDF export needs msedge.exe");

  // The title is the file name without folders, cut after the last '/' and then after the last
  // '\\': "Projects/My Plan.md" gives "My Plan".
  std::string title = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (title.find('\\') != std::string::npos) title = title.substr(title.rfind('\\') + 1);
  title.resize(title.size() - 3);
  const std::string html = note_to_html(title, text);

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  // Local time to the minute, as year-month-day_hourminute, so exports of one note in different
  // minutes get distinct files.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M", &local);
  // Exporting "My Plan" gives "System/Exports/My_Plan_<stamp>.pdf", relative to the vault.
  const std::string out_rel = "System/Exports/" + _safe_export_name(title) + "_" + stamp + ".pdf";
  const fs::path out = vault::abs_path(out_rel);
  // Two exports of one note in one minute share the output and staging names.
  frame::file_lock lock(out);
  // The lock is held until return, so it covers staging, the browser run and the existence check.
  std::error_code ec;
  // An existing folder is not an error; only a real failure sets ec.
  fs::create_directories(out.parent_path(), ec);
  if (ec) throw export_error(fault_kind::FAILED, "couldn't stage html: " + ec.message());

  // The page sits beside the PDF as "<name>.pdf.html"; the guard deletes it after the browser
  // returns or on any throw below.
  staging_guard staging{out.string() + ".html"};
  {
    std::ofstream f(staging.path, std::ios::binary | std::ios::trunc);
    f << html;
    f.close();
    // Checking the stream after close catches a failed flush as well as a failed open or write.
    if (!f) throw export_error(fault_kind::FAILED, "couldn't stage html: " + std::string(std::strerror(errno)));
  }
  fs::remove(out, ec);  // success is judged by the file existing afterwards
  // The page is opened by file URL, percent-encoded so spaces or '#' in folder names reach the
  // browser intact.
  const std::string url = "file://" + _url_path(staging.path);

  std::vector<std::string> args = {"--headless=new", "--disable-gpu", "--no-pdf-header-footer",
                                   "--print-to-pdf=" + out.string()};
  // Chromium refuses to start as root unless its sandbox is off.
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  // The page URL goes last, after every switch.
  args.push_back(url);
  const browser_run run = _run_browser(*browser, args);
  // A timeout is reported even if some PDF was written, since the browser group was killed
  // mid-run.
  if (run.timed_out) throw export_error(fault_kind::FAILED, "edge --print-to-pdf timed out (45s)");
  // A missing file after a normal exit means the browser failed; the last 200 characters of its
  // stderr, or "(silent)" when it wrote nothing, go into the message.
  if (!fs::is_regular_file(out, ec)) {
    std::string tail = _tail(run.error_output);
    if (tail.empty()) tail = "(silent)";
    throw export_error(fault_kind::FAILED, "pdf wasn't written. edge said: " + tail);
  }
  // The log entry and the return value use the vault-relative path, not the absolute one.
  vault::log_activity("note exported to pdf", out_rel);
  return out_rel;
}

namespace {

// Reads the note path from the query; export_errors are not caught here and leave the handler to
// be answered by their kind.
void export_pdf_route(const frame::request &req, frame::response &res) {
  frame::reply_json(res, ordered_json{{"ok", true}, {"path", export_note_pdf(frame::query_str(req, "path"))}});
}

}  // namespace

// Quotes are left as they are, so a quote inside an href is escaped separately in _inline_html.
std::string _escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// Appends instead of chaining operator+ on temporaries, which g++ 12 misreads in Release as an
// overlapping copy (-Wrestrict).
std::string _wrapped(std::string_view open, std::string_view inner, std::string_view close) {
  std::string out;
  out.reserve(open.size() + inner.size() + close.size());
  return out.append(open).append(inner).append(close);
}

bool is_web_link(std::string_view target) {
  const std::string t = frame::to_lower(frame::trim(target));
  for (const char *scheme : {"http://", "https://", "mailto:"})
    if (t.rfind(scheme, 0) == 0) return true;
  return false;
}

// Order matters: embeds go before wiki links so "![[pic.png]]" becomes "[pic.png]" rather than
// "!pic.png", and strong goes before em, since em on "**a**" would leave "*<em>a</em>*". Code
// spans run last, so marks inside backticks are already converted.
std::string _inline_html(std::string_view escaped) {
  std::string s = _re("embed").replace_all(escaped, [](const frame::match &m) { return _wrapped("[", m.str(1), "]"); });
  s = _re("link").replace_all(s, [](const frame::match &m) {
    // Anything else would run script, embed data or point into the user's disk (a relative
    // target resolves against the staging page in the vault): its label stays, as plain text.
    if (!is_web_link(m.view(2))) return m.str(1);
    // A quote in the target would end the attribute and let the note add attributes of its own.
    std::string href(frame::trim(m.view(2)));
    // The step of 6 skips past the inserted "&quot;" so its own characters are not rescanned; a"b
    // becomes a&quot;b.
    for (std::size_t at = href.find('"'); at != std::string::npos; at = href.find('"', at + 6)) href.replace(at, 1, "&quot;");
    return _wrapped("<a href=\"" + href + "\">", m.str(1), "</a>");
  });
  // A wiki link keeps only its target: "[[Page|Alias]]" becomes "Page".
  s = _re("wiki").replace_all(s, [](const frame::match &m) { return m.str(1); });
  s = _re("strong").replace_all(s, [](const frame::match &m) { return _wrapped("<strong>", m.str(1), "</strong>"); });
  s = _re("em").replace_all(s, [](const frame::match &m) { return _wrapped("<em>", m.str(1), "</em>"); });
  s = _re("code").replace_all(s, [](const frame::match &m) { return _wrapped("<code>", m.str(1), "</code>"); });
  return s;
}

// Header lines are skipped only before the first other line: leading blank lines and lines
// starting with created, tags, private or privacy followed by a colon. A later "tags:" line is
// kept as text.
std::string note_to_html(std::string_view title, std::string_view text) {
  // A front-matter block is the note's header, like the key : value lines after it.
  if (const auto fm = vault::split_front_matter(text)) text = fm->body;
  const auto lines = _lines(text);
  std::size_t first = 0;
  while (first < lines.size() && (frame::trim(lines[first]).empty() || _re("meta").prefix_match(lines[first]))) ++first;

  std::vector<std::string> out;
  // At most one list is open; a task line after bullets closes that list and opens a task list,
  // and a heading, paragraph, blank line or fence closes it.
  enum { NONE, TASKS, BULLETS } list = NONE;
  bool in_code = false;
  auto close_list = [&] {
    if (list != NONE) out.push_back("</ul>");
    list = NONE;
  };
  auto open_list = [&](decltype(list) kind) {
    if (list == kind) return;
    close_list();
    out.push_back(kind == TASKS ? "<ul class=\"tasks\">" : "<ul>");
    list = kind;
  };
  for (std::size_t i = first; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // Any line whose trimmed text starts with three backticks toggles the code block, so text
    // after the fence, such as a language name, is dropped.
    if (frame::trim(line).starts_with("```")) {
      if (in_code) {
        out.push_back("</code></pre>");
        in_code = false;
      } else {
        close_list();
        out.push_back("<pre><code>");
        in_code = true;
      }
      continue;
    }
    if (in_code) {
      // Inside a fence lines are escaped but get neither inline nor block rules.
      out.push_back(_escape_html(line));
      continue;
    }
    if (auto m = _re("heading").full_match(line)) {
      close_list();
      // The level is the count of '#': "### x" becomes <h3>x</h3>.
      const std::string n = std::to_string(m->view(1).size());
      out.push_back("<h" + n + ">" + _inline_html(_escape_html(m->view(2))) + "</h" + n + ">");
    } else if (auto t = _re("task").full_match(line)) {
      open_list(TASKS);
      const std::string body = _inline_html(_escape_html(t->view(2)));
      // A space in the brackets is an open task; "x" or "X" marks it done with a checked, disabled
      // box.
      if (t->view(1) == " ")
        out.push_back("<li class=\"task \"><input type=\"checkbox\" disabled > " + body + "</li>");
      else
        out.push_back("<li class=\"task done\"><input type=\"checkbox\" disabled checked> " + body + "</li>");
    } else if (auto b = _re("bullet").full_match(line)) {
      open_list(BULLETS);
      out.push_back("<li>" + _inline_html(_escape_html(b->view(1))) + "</li>");
    } else if (frame::trim(line).empty()) {
      close_list();
    } else {
      close_list();
      out.push_back("<p>" + _inline_html(_escape_html(line)) + "</p>");
    }
  }
  close_list();
  // An unclosed fence is closed at the end so the page stays well formed.
  if (in_code) out.push_back("</code></pre>");

  std::string body;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) body += '\n';
    body += out[i];
  }
  // The escaped title serves both as the page title and as its first heading.
  const std::string t = _escape_html(title);
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + t + "</title><style>" + kStyle +
         "</style></head><body><h1>" + t + "</h1>" + body + "</body></html>";
}

// Each run of characters outside ASCII letters, digits, '_' and '-' becomes one '_', then leading
// and trailing underscores are trimmed: "  Plan: v2!" gives "Plan_v2", and a title made only of
// other characters gives "note".
std::string _safe_export_name(std::string_view title) {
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

// On Windows two fixed install paths are tried first. Then each name in order is sought in every
// PATH folder, so an earlier name in any folder beats a later name; the first regular, executable
// file wins. Empty PATH entries are skipped, and an unset PATH searches nothing.
std::optional<fs::path> find_browser() {
  std::vector<const char *> names = {"msedge"};
#ifdef _WIN32
  for (const char *p : {"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
                        "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe"}) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return fs::path(p);
  }
#else
  // Edge under its Linux names, then Chromium-family browsers, which take the same arguments.
  names.insert(names.end(), {"microsoft-edge", "microsoft-edge-stable", "chromium", "chromium-browser", "google-chrome"});
#endif
  const char *env = std::getenv("PATH");
  const std::string search = env ? env : "";
  for (const char *name : names) {
    std::size_t start = 0;
    while (start <= search.size()) {
      std::size_t end = search.find(':', start);
      if (end == std::string::npos) end = search.size();
      const std::string dir = search.substr(start, end - start);
      if (!dir.empty()) {
        const fs::path candidate = fs::path(dir) / name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
          return candidate;
      }
      start = end + 1;
    }
  }
  return std::nullopt;
}

// Binds the export to POST /note/export-pdf.
void register_pdf_routes(frame::router &r) {
  r.post("/note/export-pdf", export_pdf_route);
}

}  // namespace ossel::api
