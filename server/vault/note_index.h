// The one reading of a note's wiki links, tags and aliases, as other markdown tools write them.
// The graph, backlinks, the tag list and tag search, rename and the link picker's data all read
// notes through here, so they never disagree about what a link or a tag is.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ossel::vault {

// One "[[target#anchor|display]]" (or "![[…]]" embed) of a note; views into the note's text.
struct wiki_link {
  std::size_t begin = 0;          // the "[[" (the "!" of an embed)
  std::size_t end = 0;            // just past the "]]"
  std::size_t target_begin = 0;   // the target's bytes as written, blanks around it excluded
  std::string_view target;        // "Note", "Folder/Note", "Note.md"; never empty
  std::string_view anchor;        // after "#": a heading or "^block" id; empty when none
  std::string_view display;       // after "|" (or a table's "\|"); empty when none
  bool embed = false;
};

// The note's links in text order. Links inside code spans and fenced code are not links; a
// link never spans lines; "[[#Heading]]" (a link within the note itself) is left out.
std::vector<wiki_link> read_links(std::string_view text);

// The key a link target or vault path resolves by: its last path segment without a final ".md",
// case folded, so that "[[quorafind]]" finds "Quorafind.md".
std::string name_key(std::string_view target_or_path);

// The inline tags of a note (names without "#"), in text order: "#" at the start of a line or after
// white space, then letters of any script, digits, "_", "-" and "/", at least one of them not a
// digit. Front matter, code spans and fenced code hold no inline tags.
std::vector<std::string_view> inline_tags(std::string_view text);

// Every tag of a note: those its front matter lists, then the inline ones.
std::vector<std::string> note_tags(std::string_view text);

// The key tags are compared by: case folded, so "#Über" and "#über" are one tag.
std::string tag_key(std::string_view tag);

// True when a target written with folders ("Folder/Note", "Folder/Note.md") spells the end of the
// vault path, whole segments and letter case aside.
bool path_spells(std::string_view vault_path, std::string_view target);

// Resolves link targets to notes the way every feature does: a target spelling a folder first
// matches notes whose path ends with it; then a note named like the target (letter case as
// written first, then ignoring it); then a note that lists the target among its aliases.
// Among several notes the shortest path wins, the first added on a tie.
class link_resolver {
 public:
  // Adds a note in walk order with the aliases its front matter lists.
  void add_note(const std::string &path, const std::vector<std::string> &aliases = {});

  // The vault path the target opens, or nullopt when no note answers to it.
  std::optional<std::string> resolve(std::string_view target) const;

 private:
  const std::string *_best(const std::vector<std::size_t> &candidates) const;

  std::vector<std::string> _paths;
  std::unordered_map<std::string, std::vector<std::size_t>> _exact;   // name as written
  std::unordered_map<std::string, std::vector<std::size_t>> _folded;  // name_key
  std::unordered_map<std::string, std::vector<std::size_t>> _alias;   // name_key of an alias
};

}  // namespace ossel::vault
