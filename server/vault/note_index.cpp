/*
 * Reads wiki links and tags out of note text and resolves link targets to vault paths. read_links
 * and inline_tags both build a code_lookup over the whole text to skip code, and inline_tags also
 * starts after the front matter. name_key and tag_key fold letter case so lookups ignore it.
 * path_spells matches a target written with folders against the last segments of a path.
 * link_resolver is filled through add_note, which indexes each path in three maps of positions in
 * _paths. resolve then tries those maps in a fixed order, and _best picks the shortest path.
 */
#include "server/vault/note_index.h"

#include <utf8proc.h>

#include "server/frame/text.h"
#include "server/vault/code_spans.h"
#include "server/vault/front_matter.h"

namespace ossel::vault {

namespace {

// Spaces and tabs on both sides, plus a trailing "\r", so a CRLF line end never sticks to a target
// or anchor.
std::string_view _blank_trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Only a final ".md", in any letter case: "Note.MD" gives "Note", and "a.md.txt" stays as it is.
std::string_view _strip_md(std::string_view name) {
  if (frame::ends_with_icase_ascii(name, ".md")) name.remove_suffix(3);
  return name;
}

std::string_view _last_segment(std::string_view s) {
  if (const auto slash = s.rfind('/'); slash != std::string_view::npos) s.remove_prefix(slash + 1);
  return s;
}

// Where the note's body starts: after its front matter, if it has one.
std::size_t _body_start(std::string_view text) {
  const auto fm = split_front_matter(text);
  return fm ? fm->block.size() : 0;
}

// ASCII is tested directly; other code points are digits when Unicode files them as decimal
// numbers (Nd).
bool _is_digit(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  return utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_ND;
}

// Letters and digits of any script, the marks some scripts write letters with, "_", "-" and "/".
bool _is_tag_char(char32_t cp) {
  if (cp < 0x80) return frame::is_alnum(cp) || cp == '_' || cp == '-' || cp == '/';
  if (frame::is_alnum(cp)) return true;
  const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_MC;
}

// The code point that ends right before byte `at`.
char32_t _char_before(std::string_view text, std::size_t at) {
  // Needs at > 0. Steps back over continuation bytes (10xxxxxx) to the lead byte, then decodes
  // forward. Example: in "é#" with at 2, text[1] is a continuation byte, so decoding starts at 0.
  std::size_t begin = at - 1;
  while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
  return frame::utf8_next(text, begin);
}

}  // namespace

// Example: "[[Folder/Note#Intro|see]]" gives target "Folder/Note", anchor "Intro", display "see";
// "[[#Heading]]" leaves an empty target and is dropped.
std::vector<wiki_link> read_links(std::string_view text) {
  std::vector<wiki_link> out;
  code_lookup code(text);
  std::size_t at = text.find("[[");
  while (at != std::string_view::npos) {
    std::size_t line_end = text.find('\n', at);
    if (line_end == std::string_view::npos) line_end = text.size();
    const std::size_t close = text.find("]]", at + 2);
    if (close == std::string_view::npos || close > line_end) {
      // A "[[" whose "]]" is missing or on a later line is dropped, and the scan goes on from the
      // next line.
      at = line_end < text.size() ? text.find("[[", line_end) : std::string_view::npos;
      continue;
    }
    std::string_view content = text.substr(at + 2, close - at - 2);
    // "[[a [[b]]": the inner "[[" opens the link.
    if (const auto inner = content.rfind("[["); inner != std::string_view::npos) {
      at = at + 2 + inner;
      continue;
    }
    const std::size_t next = text.find("[[", close + 2);
    // A lone "]" such as "[[a]b]]" makes no link; the code test looks at the position of the "[[".
    if (content.find(']') != std::string_view::npos || code.inside(at)) {
      at = next;
      continue;
    }
    wiki_link link;
    link.embed = at > 0 && text[at - 1] == '!';
    link.begin = link.embed ? at - 1 : at;
    link.end = close + 2;
    std::string_view target = content;
    if (const auto pipe = content.find('|'); pipe != std::string_view::npos) {
      link.display = content.substr(pipe + 1);
      target = content.substr(0, pipe);
      // Inside a table the "|" is written "\|"; the backslash belongs to neither side.
      if (target.ends_with('\\')) target.remove_suffix(1);
    }
    if (const auto hash = target.find('#'); hash != std::string_view::npos) {
      link.anchor = _blank_trim(target.substr(hash + 1));
      target = target.substr(0, hash);
    }
    target = _blank_trim(target);
    if (!target.empty()) {
      link.target = target;
      // `target` is a view into `text`, so the pointer difference is its byte offset.
      link.target_begin = static_cast<std::size_t>(target.data() - text.data());
      out.push_back(link);
    }
    at = next;
  }
  return out;
}

// Example: " Folder/Quorafind.md " trims, keeps "Quorafind.md", drops ".md" and folds to
// "quorafind".
std::string name_key(std::string_view target_or_path) {
  return frame::casefold(_strip_md(_blank_trim(_last_segment(_blank_trim(target_or_path)))));
}

std::vector<std::string_view> inline_tags(std::string_view text) {
  std::vector<std::string_view> out;
  code_lookup code(text);
  for (std::size_t at = text.find('#', _body_start(text)); at != std::string_view::npos; at = text.find('#', at)) {
    const std::size_t start = at++;
    // The "#" must start the text or follow white space, so "a#b" holds no tag; a line start
    // counts because "\n" is white space.
    if (start > 0 && !frame::is_space(_char_before(text, start))) continue;
    std::size_t end = at;
    bool named = false;  // holds a character that is not a digit
    while (end < text.size()) {
      std::size_t probe = end;
      const char32_t cp = frame::utf8_next(text, probe);
      if (!_is_tag_char(cp)) break;
      if (!_is_digit(cp)) named = true;
      end = probe;
    }
    // "#123" and a bare "#" are rejected; "#1a" is a tag.
    if (!named || code.inside(start)) continue;
    out.push_back(text.substr(at, end - at));
    // The next search starts after the tag, so "#a#b" yields only "a#b"'s first tag, "a".
    at = end;
  }
  return out;
}

std::vector<std::string> note_tags(std::string_view text) {
  std::vector<std::string> out = front_matter_tags(text);
  for (auto t : inline_tags(text)) out.emplace_back(t);
  return out;
}

std::string tag_key(std::string_view tag) { return frame::casefold(tag); }

// Example: path "Notes/Folder/Note.md" and target "folder/note" match because the path ends with
// it after a "/"; "older/note" fails that "/" test.
bool path_spells(std::string_view vault_path, std::string_view target) {
  std::string tail = frame::casefold(_strip_md(_blank_trim(target)));
  while (tail.starts_with('/')) tail.erase(0, 1);
  const std::string path = frame::casefold(_strip_md(vault_path));
  // Equal lengths are caught by ==, so the index before `tail` is always inside `path`.
  return !tail.empty() && (path == tail || (path.ends_with(tail) && path[path.size() - tail.size() - 1] == '/'));
}

// Maps hold positions in _paths, and a path added twice is indexed twice. _exact keeps letter
// case, while _folded and _alias use name_key; an alias whose key is empty is dropped.
void link_resolver::add_note(const std::string &path, const std::vector<std::string> &aliases) {
  const std::size_t index = _paths.size();
  _paths.push_back(path);
  _exact[std::string(_strip_md(_last_segment(path)))].push_back(index);
  _folded[name_key(path)].push_back(index);
  for (const auto &a : aliases) {
    const std::string key = name_key(a);
    if (!key.empty()) _alias[key].push_back(index);
  }
}

// The shortest path by UTF-8 character count; the strict < keeps the first added on a tie. nullptr
// for an empty list.
const std::string *link_resolver::_best(const std::vector<std::size_t> &candidates) const {
  const std::string *best = nullptr;
  std::size_t best_length = 0;
  for (const auto i : candidates) {
    const std::size_t length = frame::utf8_length(_paths[i]);
    if (!best || length < best_length) {
      best = &_paths[i];
      best_length = length;
    }
  }
  return best;
}

// Example: with "A/Note.md" and "B/Sub/Note.md" added, "Sub/note" picks the second by folder
// spelling. For "note", the exact step fails and the folded step picks the shorter "A/Note.md".
std::optional<std::string> link_resolver::resolve(std::string_view target) const {
  target = _blank_trim(target);
  const std::string key = name_key(target);
  if (key.empty()) return std::nullopt;
  const auto folded = _folded.find(key);
  // The folder step runs only for a target with "/"; if no path spells it, resolution falls
  // through to the name steps.
  if (folded != _folded.end() && target.find('/') != std::string_view::npos) {
    std::vector<std::size_t> spelled;
    for (const auto i : folded->second)
      if (path_spells(_paths[i], target)) spelled.push_back(i);
    if (const auto *p = _best(spelled)) return *p;
  }
  if (const auto exact = _exact.find(std::string(_strip_md(_blank_trim(_last_segment(target)))));
      exact != _exact.end())
    return *_best(exact->second);
  if (folded != _folded.end()) return *_best(folded->second);
  if (const auto alias = _alias.find(key); alias != _alias.end()) return *_best(alias->second);
  return std::nullopt;
}

}  // namespace ossel::vault
