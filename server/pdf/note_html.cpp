#include "server/pdf/note_html.h"

#include <vector>

#include "server/frame/text.h"
#include "server/pdf/html_rules.h"
#include "server/vault/code_spans.h"
#include "server/vault/front_matter.h"
#include "server/vault/note_index.h"

namespace ossel::pdf {

namespace {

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

// A code span waits behind this mark while the other inline rules run, so none of them reaches
// inside it. Escaped text holds no "<", and no rule writes "<" followed by this byte.
constexpr std::string_view kCodeMark = "<\x01";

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

// Appends instead of chaining operator+ on temporaries, which g++ 12 misreads in Release as an
// overlapping copy (-Wrestrict).
std::string _wrapped(std::string_view open, std::string_view inner, std::string_view close) {
  std::string out;
  out.reserve(open.size() + inner.size() + close.size());
  return out.append(open).append(inner).append(close);
}

// What a wiki link shows: the note it names, with the heading or block it points at.
std::string _link_name(const vault::wiki_link &link) {
  std::string name(link.target);
  if (!link.anchor.empty()) name.append("#").append(link.anchor);
  return name;
}

// The escaped piece with wiki links and embeds written as names and each code span as a mark;
// the spans' HTML goes to `codes`.
std::string _names_and_code_marks(std::string_view raw, std::vector<std::string> &codes) {
  const auto spans = vault::code_span_ranges(raw);
  const auto links = vault::read_links(raw);  // links inside code spans are not links
  std::string out;
  std::size_t at = 0, s = 0, l = 0;
  for (;;) {
    while (s < spans.size() && spans[s].first < at) ++s;
    while (l < links.size() && links[l].begin < at) ++l;
    if (s == spans.size() && l == links.size()) break;
    if (l == links.size() || (s < spans.size() && spans[s].first < links[l].begin)) {
      const auto [begin, end] = spans[s];
      std::size_t ticks = 0;
      while (raw[begin + ticks] == '`') ++ticks;
      out += escape_html(raw.substr(at, begin - at));
      out.append(kCodeMark).append(std::to_string(codes.size())).append(">");
      codes.push_back(_wrapped("<code>", escape_html(raw.substr(begin + ticks, end - begin - 2 * ticks)), "</code>"));
      at = end;
    } else {
      const vault::wiki_link &link = links[l];
      out += escape_html(raw.substr(at, link.begin - at));
      const std::string name = escape_html(_link_name(link));
      out += link.embed ? _wrapped("[", name, "]") : name;
      at = link.end;
    }
  }
  out += escape_html(raw.substr(at));
  return out;
}

std::string _restore_code(std::string_view text, const std::vector<std::string> &codes) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t mark = text.find(kCodeMark); mark != std::string_view::npos; mark = text.find(kCodeMark, at)) {
    const std::size_t close = text.find('>', mark);
    out.append(text.substr(at, mark - at));
    out += codes.at(std::stoul(std::string(text.substr(mark + kCodeMark.size(), close - mark - kCodeMark.size()))));
    at = close + 1;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

std::string escape_html(std::string_view text) {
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

bool is_web_link(std::string_view target) {
  const std::string t = frame::to_lower(frame::trim(target));
  for (const char *scheme : {"http://", "https://", "mailto:"})
    if (t.rfind(scheme, 0) == 0) return true;
  return false;
}

std::string inline_html(std::string_view raw) {
  std::vector<std::string> codes;
  std::string s = _names_and_code_marks(raw, codes);
  s = rule_pattern(md_rule::LINK).replace_all(s, [](const frame::match &m) {
    // Anything else would run script, embed data or point into the user's disk (a relative
    // target resolves against the staging page in the vault): its label stays, as plain text.
    if (!is_web_link(m.view(2))) return m.str(1);
    // A quote in the target would end the attribute and let the note add attributes of its own.
    std::string href(frame::trim(m.view(2)));
    for (std::size_t at = href.find('"'); at != std::string::npos; at = href.find('"', at + 6)) href.replace(at, 1, "&quot;");
    return _wrapped("<a href=\"" + href + "\">", m.str(1), "</a>");
  });
  s = rule_pattern(md_rule::STRONG).replace_all(s, [](const frame::match &m) { return _wrapped("<strong>", m.str(1), "</strong>"); });
  s = rule_pattern(md_rule::EMPHASIS).replace_all(s, [](const frame::match &m) { return _wrapped("<em>", m.str(1), "</em>"); });
  return codes.empty() ? s : _restore_code(s, codes);
}

std::string note_to_html(std::string_view title, std::string_view text) {
  // A front-matter block is the note's header, like the key : value lines after it.
  if (const auto fm = vault::split_front_matter(text)) text = fm->body;
  const auto lines = _lines(text);
  std::size_t first = 0;
  while (first < lines.size() &&
         (frame::trim(lines[first]).empty() || rule_pattern(md_rule::HEADER_KEY).prefix_match(lines[first])))
    ++first;

  std::vector<std::string> out;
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
      out.push_back(escape_html(line));
      continue;
    }
    if (auto m = rule_pattern(md_rule::HEADING).full_match(line)) {
      close_list();
      const std::string n = std::to_string(m->view(1).size());
      out.push_back("<h" + n + ">" + inline_html(m->view(2)) + "</h" + n + ">");
    } else if (auto t = rule_pattern(md_rule::TASK).full_match(line)) {
      open_list(TASKS);
      const std::string body = inline_html(t->view(2));
      if (t->view(1) == " ")
        out.push_back("<li class=\"task \"><input type=\"checkbox\" disabled > " + body + "</li>");
      else
        out.push_back("<li class=\"task done\"><input type=\"checkbox\" disabled checked> " + body + "</li>");
    } else if (auto b = rule_pattern(md_rule::BULLET).full_match(line)) {
      open_list(BULLETS);
      out.push_back("<li>" + inline_html(b->view(1)) + "</li>");
    } else if (frame::trim(line).empty()) {
      close_list();
    } else {
      close_list();
      out.push_back("<p>" + inline_html(line) + "</p>");
    }
  }
  close_list();
  if (in_code) out.push_back("</code></pre>");

  std::string body;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) body += '\n';
    body += out[i];
  }
  const std::string t = escape_html(title);
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + t + "</title><style>" + kStyle +
         "</style></head><body><h1>" + t + "</h1>" + body + "</body></html>";
}

}  // namespace ossel::pdf
