/*
 * Tests the note-to-PDF path in two layers. The unit cases feed markdown to note_to_html and
 * compare the page body, check that each md_rule has its own pattern, and map titles to export
 * file names. The end-to-end cases start a sidecar server whose PATH points at a temp folder of
 * shell-script browsers, then post to /note/export-pdf. Those scripts record their arguments,
 * print errors, exit with codes or hang, so each test can check the reply status and detail, the
 * exported file, its text and links, the activity log, and that no staging page is left behind.
 * One test needs a real browser binary plus the pdftotext and pdfinfo tools.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

#include "server/frame/pattern.h"
#include "server/pdf/exporter.h"
#include "server/pdf/html_rules.h"
#include "server/pdf/note_html.h"
#include "tests/support/sidecar.h"

namespace fs = std::filesystem;
using ossel::pdf::md_rule;
using ossel::pdf::note_to_html;
using ossel::pdf::rule_pattern;
using ossel::pdf::safe_export_name;
using ossel::test::json_of;
using ossel::test::read_file;
using ossel::test::sidecar;
using ossel::test::sidecar_options;
using ossel::test::temp_dir;
using ossel::test::write_file;

namespace {

// The part of the page after the title heading.
std::string body_of(const std::string &page) {
  // The table tests always pass "T" as the title, so the heading to cut after is fixed. A page
  // lacking it or the closing tags returns a marker string, so EXPECT_EQ shows a mismatch instead
  // of substr going out of range.
  const std::string open = "<h1>T</h1>", close = "</body></html>";
  const auto a = page.find(open);
  if (a == std::string::npos || page.size() < close.size() ||
      page.compare(page.size() - close.size(), close.size(), close) != 0)
    return "<malformed page>";
  // The lengths are 10 and 14. For a page ending "<h1>T</h1><p>x</p></body></html>" with the
  // heading at a, the slice starts at a+10 and runs size−14−a−10 characters, leaving "<p>x</p>".
  return page.substr(a + open.size(), page.size() - close.size() - a - open.size());
}

// Collects everything the command writes to stdout. If popen fails the result is just empty, so
// the checks on it fail instead of crashing; pclose waits for the child to end.
std::string run(const std::string &cmd) {
  std::string out;
  if (FILE *p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// owner_all replaces the mode with read, write and execute for the owner only, which lets the
// server, running as the same user, run the script when it finds it on PATH.
void script(const fs::path &p, const std::string &text) {
  write_file(p, "#!/bin/sh\n" + text);
  fs::permissions(p, fs::perms::owner_all);
}

}  // namespace

// The table compares only the body. The lines after it check the page wrapper: the title is
// escaped in both title and h1, a style block comes first, and a one-paragraph note gives a page
// with no newline at all.
TEST(NoteToHtml, BlocksAndInlineMarks) {
  // The table pins these rules: only http, https and mailto targets become anchors, with any
  // letter case and trimmed blanks. Other targets keep just their words. Wiki links and embeds
  // keep the target and drop the alias. Headings stop at four hashes, a blank line ends a list,
  // and indentation never nests.
  struct Case {
    const char *name;
    const char *markdown;
    const char *html;
  } cases[] = {
      {"metadata header dropped", "created : 05/24/2026 4:16pm\ntags : \n\nHello", "<p>Hello</p>"},
      {"header only", "created : 05/24/2026 4:16pm\nPrivacy: locked\n\n", ""},
      {"front matter dropped, then the header", "---\r\ntags: [a]\r\ntitle: x\r\n---\r\ncreated : y\n\nHello",
       "<p>Hello</p>"},
      {"metadata-like lines in the body stay", "Hi\nprivacy : locked", "<p>Hi</p>\n<p>privacy : locked</p>"},
      {"escaping without quotes", "a < b & c > d \"q\"", "<p>a &lt; b &amp; c &gt; d \"q\"</p>"},
      {"embed", "![[System/Media/a.png]]", "<p>[System/Media/a.png]</p>"},
      {"wiki link with alias", "see [[Plan|the plan]] and [[Other]]", "<p>see Plan and Other</p>"},
      {"link", "[docs](https://x.test/a?b=1&c=2)", "<p><a href=\"https://x.test/a?b=1&amp;c=2\">docs</a></p>"},
      {"quote in a link target", "[x](https://a\" autofocus onfocus=\"y)",
       "<p><a href=\"https://a&quot; autofocus onfocus=&quot;y\">x</a></p>"},
      {"web links in any case, trimmed", "[a](HTTPS://X.test) [b]( http://y.test ) [c](mailto:me@x.test)",
       "<p><a href=\"HTTPS://X.test\">a</a> <a href=\"http://y.test\">b</a> <a href=\"mailto:me@x.test\">c</a></p>"},
      {"script, data and file targets are plain text",
       "[run](javascript:void0) [run2]( JavaScript:x) [blob](data:text/html,hi) [disk](file:///etc/passwd)",
       "<p>run run2 blob disk</p>"},
      {"relative and scheme-less targets are plain text", "[sib](Other.md) [up](../x.md) [net](//evil.test/x) [a](#top)",
       "<p>sib up net a</p>"},
      {"a look-alike scheme is no web link", "[t](ht tps://x.test) [u](https:x)", "<p>t u</p>"},
      {"strong, emphasis, code", "**b** *i* `c`", "<p><strong>b</strong> <em>i</em> <code>c</code></p>"},
      {"headings", "## Goals\n#### four\n#####  deep", "<h2>Goals</h2>\n<h4>four</h4>\n<p>#####  deep</p>"},
      {"tasks then bullets make two lists", "- [ ] open\n* [X] done\n+ plain",
       "<ul class=\"tasks\">\n<li class=\"task \"><input type=\"checkbox\" disabled > open</li>\n"
       "<li class=\"task done\"><input type=\"checkbox\" disabled checked> done</li>\n</ul>\n<ul>\n<li>plain</li>\n</ul>"},
      {"indentation does not nest", "  * a\n    - b", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>"},
      {"blank line closes a list", "- a\n\n- b", "<ul>\n<li>a</li>\n</ul>\n<ul>\n<li>b</li>\n</ul>"},
      {"code block is escaped only", "- a\n```js\n<b>**x**</b>\n```\nafter",
       "<ul>\n<li>a</li>\n</ul>\n<pre><code>\n&lt;b&gt;**x**&lt;/b&gt;\n</code></pre>\n<p>after</p>"},
      {"open code block closed at the end", "```\nx", "<pre><code>\nx\n</code></pre>"},
      {"marks inside headings and items", "# **Big** [[Plan]]\n- `c`", "<h1><strong>Big</strong> Plan</h1>\n<ul>\n<li><code>c</code></li>\n</ul>"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(body_of(note_to_html("T", c.markdown)), c.html);
  }
  const std::string page = note_to_html("A & <B>", "x");
  // rfind with position 0 can only match at the start, so comparing to 0 is a starts-with test.
  EXPECT_EQ(page.rfind("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>A &amp; &lt;B&gt;</title><style>body{", 0), 0u);
  EXPECT_NE(page.find("</style></head><body><h1>A &amp; &lt;B&gt;</h1><p>x</p></body></html>"), std::string::npos);
  EXPECT_EQ(page.find('\n'), std::string::npos);
}

// Where the page reads the note the way the rest of the server does: front matter as other tools
// write it, wiki links with headings and table pipes, and code that holds no links or marks.
TEST(NoteToHtml, SharedNoteReading) {
  // Front matter counts only at the very start, even after a byte-order mark, and may close with
  // dots. Wiki link parts are trimmed, and a backslash-escaped table pipe still splits the alias.
  // Code spans are read before links and marks, so their insides stay literal but escaped. An
  // unclosed backtick stays plain text.
  struct Case {
    const char *name;
    const char *markdown;
    const char *html;
  } cases[] = {
      {"front matter behind a byte-order mark", "\xEF\xBB\xBF---\ntitle: x\ntags: [a]\n---\nHello", "<p>Hello</p>"},
      {"front matter closed by dots", "---\ntitle: x\n...\nHello", "<p>Hello</p>"},
      {"a rule line later on is no front matter", "Hello\n---\nx: y\n---", "<p>Hello</p>\n<p>---</p>\n<p>x: y</p>\n<p>---</p>"},
      {"link to a heading with an alias", "see [[Note#Heading|alias]].", "<p>see Note#Heading.</p>"},
      {"blanks around the parts", "see [[ Plan # Goals | the plan ]]", "<p>see Plan#Goals</p>"},
      {"link to a block", "[[Note#^b1]]", "<p>Note#^b1</p>"},
      {"pipe written for a table", "| [[Plan\\|the plan]] |", "<p>| Plan |</p>"},
      {"embed with a size", "![[System/Media/a.png|200]]", "<p>[System/Media/a.png]</p>"},
      {"embed of a section", "![[Plan#Goals]]", "<p>[Plan#Goals]</p>"},
      {"a bracket inside is no link", "[[a]b]]", "<p>[[a]b]]</p>"},
      {"inner brackets open the link", "[[a [[b]]", "<p>[[a b</p>"},
      {"wiki link in code", "`[[Plan]]` and [[Plan]]", "<p><code>[[Plan]]</code> and Plan</p>"},
      {"embed in code", "``![[a.png]]``", "<p><code>![[a.png]]</code></p>"},
      {"web link in code", "`[x](https://a.test)`", "<p><code>[x](https://a.test)</code></p>"},
      {"marks in code", "`**b** *i*` **b**", "<p><code>**b** *i*</code> <strong>b</strong></p>"},
      {"code escaped", "`a<b>&c`", "<p><code>a&lt;b&gt;&amp;c</code></p>"},
      {"double backticks hold one", "``a ` b``", "<p><code>a ` b</code></p>"},
      {"an unclosed backtick is text", "a ` b [[Plan]]", "<p>a ` b Plan</p>"},
      {"strong around a link and code", "**see [[Plan]] `c`**", "<p><strong>see Plan <code>c</code></strong></p>"},
      {"code in a web link's words", "[`x`](https://a.test)", "<p><a href=\"https://a.test\"><code>x</code></a></p>"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(body_of(note_to_html("T", c.markdown)), c.html);
  }
}

// Every rule has its pattern, and a value naming no rule fails instead of matching another one.
TEST(NoteToHtml, RulesAreNamed) {
  struct Case {
    md_rule rule;
    const char *matches;
    const char *other_rules_line;
  } cases[] = {
      {md_rule::HEADER_KEY, " Privacy : locked", "## Goals"},
      {md_rule::LINK, "[a](b)", "- [ ] open"},
      {md_rule::STRONG, "**b**", "[a](b)"},
      {md_rule::EMPHASIS, "*i*", "**"},
      {md_rule::HEADING, "#### four", "#####  deep"},
      {md_rule::TASK, "  + [X] done", "- plain"},
      {md_rule::BULLET, "* plain", "*i*"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.matches);
    // contains checks the sample of this rule, while full_match on a line meant for another rule
    // must fail, so no two rule patterns take the same whole line.
    EXPECT_TRUE(rule_pattern(c.rule).contains(c.matches));
    EXPECT_FALSE(rule_pattern(c.rule).full_match(c.other_rules_line));
  }
  // 99 names no md_rule value; the lookup must throw rather than hand back some other rule's
  // pattern.
  EXPECT_THROW(rule_pattern(static_cast<md_rule>(99)), std::invalid_argument);
}

// Runs of spaces or punctuation become one underscore, and underscores at either end are trimmed
// while hyphens stay. For example, "a  b!c" gives a_b_c. A title that leaves nothing, here an
// empty one or one with no ASCII letters, becomes "note".
TEST(NoteToHtml, SafeExportNames) {
  struct Case {
    const char *title;
    const char *safe;
  } cases[] = {{"My Plan", "My_Plan"}, {"日記", "note"}, {"__a--b__", "a--b"}, {"a  b!c", "a_b_c"}, {"", "note"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(safe_export_name(c.title), c.safe);
  }
}

TEST(PdfExport, PrintsARealNoteWithChromium) {
  // ASSERT ends the test at once when the browser binary is absent, before any server starts.
  ASSERT_TRUE(fs::exists("/usr/bin/chromium")) << "needs Debian's chromium";
  // The real browser behind a wrapper that records the arguments and keeps it off the network.
  temp_dir bin;
  // The wrapper writes each argument the server passed on its own line before exec adds the extra
  // flags, so args.txt holds only the server's own arguments.
  script(bin / "chromium", "printf '%s\\n' \"$@\" > " + (bin / "args.txt").string() +
                               "\nexec /usr/bin/chromium --disable-background-networking --disable-component-update "
                               "--no-first-run --disable-sync \"$@\"\n");
  sidecar_options o;
  // The wrapper folder comes first, so a PATH lookup of chromium reaches the wrapper before the
  // real binary.
  o.env["PATH"] = bin.path().string() + ":/usr/bin:/bin";
  sidecar s(o);
  // One note carries a metadata header, allowed and refused link targets, a heading and a task
  // list, so a single export covers text, links and layout.
  write_file(s.vault() / "Projects" / "My Plan.md",
             "created : 05/24/2026 4:16pm\ntags : #work\n\nIntro with [the docs](https://example.test/docs).\n\n"
             "Write [to me](mailto:me@example.test), not [run it](javascript:void0), [blob](data:text/html,hi), "
             "[the disk](file:///etc/passwd) or [the sibling](Other.md).\n\n"
             "## Goals\n\n- [ ] Call the printer\n- [x] Buy paper\n");
  auto res = s.client().Post("/note/export-pdf?path=Projects/My%20Plan.md", "", "text/plain");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  ASSERT_EQ(res->status, 200) << res->body;
  const auto body = json_of(res);
  EXPECT_EQ(body["ok"], true);
  const std::string path = body["path"];
  // The file name is safe_export_name of the title followed by date and time digits, under
  // System/Exports, and the reply gives it relative to the vault.
  EXPECT_TRUE(ossel::frame::pattern(R"(System/Exports/My_Plan_\d{4}-\d\d-\d\d_\d{4}\.pdf)").full_match(path)) << path;
  const fs::path pdf = s.vault() / path;
  ASSERT_TRUE(fs::is_regular_file(pdf));

  // The words of refused links are in the list on purpose: they must survive as plain text even
  // though their targets are dropped.
  const std::string text = run("pdftotext -layout '" + pdf.string() + "' - 2>/dev/null");
  for (const char *want : {"My Plan", "Goals", "Call the printer", "the docs", "run it", "the disk", "the sibling"}) {
    SCOPED_TRACE(want);
    EXPECT_NE(text.find(want), std::string::npos) << text;
  }
  // The PDF's links are the web and mail ones only; nothing in it names a place on this disk.
  const std::string urls = run("pdfinfo -url '" + pdf.string() + "' 2>/dev/null");
  std::vector<std::string> links;
  std::istringstream rows(urls);
  // Rows with no colon are skipped, and from each other row the text after the last space is taken
  // as the link target.
  for (std::string row; std::getline(rows, row);)
    if (const auto at = row.find_last_of(' '); row.find(':') != std::string::npos && at != std::string::npos)
      links.push_back(row.substr(at + 1));
  // Only the https and mailto links may appear, in note order; mailto, data, file and relative
  // targets produced none.
  EXPECT_EQ(links, (std::vector<std::string>{"https://example.test/docs", "mailto:me@example.test"})) << urls;
  const std::string info = run("pdfinfo '" + pdf.string() + "' 2>/dev/null");
  // None of the extracted text, link list or document info may contain the vault's path or any
  // file: scheme.
  for (const std::string &out : {text, urls, info}) {
    EXPECT_EQ(out.find(s.vault().string()), std::string::npos) << out;
    EXPECT_EQ(out.find("file:"), std::string::npos) << out;
  }
  // The staging HTML page the browser printed from must be deleted once the PDF exists.
  for (const auto &e : fs::directory_iterator(pdf.parent_path()))
    EXPECT_NE(e.path().extension(), ".html") << e.path();

  const std::string args = read_file(bin / "args.txt");
  // The order is fixed. --no-sandbox is added only when the tests run as root, and the last
  // argument is the staging page as a file URL named after the PDF path plus ".html".
  std::string expected = "--headless=new\n--disable-gpu\n--no-pdf-header-footer\n--print-to-pdf=" + pdf.string() + "\n";
  if (::geteuid() == 0) expected += "--no-sandbox\n";
  expected += "file://" + pdf.string() + ".html\n";
  EXPECT_EQ(args, expected);

  std::string activity;
  // Activity entries may sit in any file under System/Activity, so all of them are joined before
  // searching.
  for (const auto &e : fs::recursive_directory_iterator(s.vault() / "System" / "Activity")) activity += read_file(e.path());
  EXPECT_NE(activity.find("note exported to pdf · " + path), std::string::npos) << activity;
}

TEST(PdfExport, Refusals) {
  temp_dir bin;
  // This script prints two stderr lines and exits 0 without writing a PDF, so the server must
  // check for the file rather than trust the exit code.
  script(bin / "chromium", "echo 'first line' >&2\necho 'cannot print: no display' >&2\nexit 0\n");
  temp_dir quiet;
  // Exits with an error and prints nothing, which gives the "(silent)" detail.
  script(quiet / "msedge", "exit 3\n");
  temp_dir empty;
  // Each case starts a fresh sidecar with PATH set to a single folder. The padded path in the
  // stderr case shows the query path is trimmed before use.
  struct Case {
    const char *name;
    std::string search_path;
    const char *note;  // written as Notes/a.md when not null
    const char *path;
    int status;
    const char *detail;
  } cases[] = {
      {"not a note", bin.path().string(), nullptr, "Notes/a.txt", 400, "path must end in .md"},
      {"missing", bin.path().string(), nullptr, "Notes/none.md", 404, "note not found: Notes/none.md"},
      {"blank note", bin.path().string(), " \n\t\n", "Notes/a.md", 400, "note is empty — nothing to export"},
      {"no browser", empty.path().string(), "x", "Notes/a.md", 500,
       "Microsoft Edge not found — PDF export needs msedge.exe"},
      {"browser wrote nothing", bin.path().string(), "x", " Notes/a.md ", 500,
       "pdf wasn't written. edge said: first line\ncannot print: no display"},
      {"silent browser", quiet.path().string(), "x", "Notes/a.md", 500, "pdf wasn't written. edge said: (silent)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    sidecar_options o;
    o.env["PATH"] = c.search_path;
    sidecar s(o);
    if (c.note) write_file(s.vault() / "Notes" / "a.md", c.note);
    // encode_query_param keeps the padding blanks intact through the query string.
    auto res = s.client().Post(std::string("/note/export-pdf?path=") + httplib::detail::encode_query_param(c.path), "",
                               "text/plain");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(json_of(res)["detail"], c.detail);
    // Early refusals may never create the exports folder; when it exists it must hold nothing.
    if (fs::exists(s.vault() / "System" / "Exports")) {
      EXPECT_TRUE(fs::is_empty(s.vault() / "System" / "Exports"));  // no staging page, no PDF
    }
  }
}

namespace {

// True once the process is gone or only a zombie awaiting its parent.
bool stopped(const std::string &pid) {
  // The state letter follows the ") " that closes the command name. rfind finds the last ')'
  // because the name may contain parentheses. When the text has no ')', as when nothing could be
  // read, the process counts as stopped.
  const std::string stat = read_file(fs::path("/proc") / pid / "stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

}  // namespace

// The fake browser starts a background sleep, records both pids and then waits forever, so the
// server has to time out and end the whole group, not just the script.
TEST(PdfExport, HungBrowserIsStoppedWithItsChildren) {
  temp_dir bin;
  // A browser that never prints, with a helper process of its own, as real browsers have.
  script(bin / "msedge", "sleep 600 &\necho $! > " + (bin / "child.pid").string() + "\necho $$ > " +
                             (bin / "browser.pid").string() + "\nwait\n");
  sidecar_options o;
  o.env["PATH"] = bin.path().string() + ":/usr/bin:/bin";
  sidecar s(o);
  write_file(s.vault() / "Notes" / "a.md", "some text\n");
  auto cli = s.client();
  // 120 seconds outlasts the server's 45-second limit named in the expected detail, so the client
  // gets the server's reply rather than its own timeout.
  cli.set_read_timeout(120);
  auto res = cli.Post("/note/export-pdf?path=Notes/a.md", "", "text/plain");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(json_of(res)["detail"], "edge --print-to-pdf timed out (45s)");
  for (const char *file : {"browser.pid", "child.pid"}) {
    SCOPED_TRACE(file);
    std::string pid = read_file(bin / file);
    // Trims the newline the script's echo left after the pid.
    pid.erase(pid.find_last_not_of(" \n") + 1);
    ASSERT_FALSE(pid.empty());
    bool gone = false;
    // Polls every 100 ms for up to five seconds, since ending the processes may lag the reply a
    // little.
    for (int i = 0; i < 50 && !(gone = stopped(pid)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(gone) << "process " << pid << " still runs";
  }
  EXPECT_TRUE(fs::is_empty(s.vault() / "System" / "Exports"));  // staging page removed, no PDF
  // The server still answers after killing the hung browser.
  EXPECT_EQ(s.client().Get("/health")->status, 200);
}
