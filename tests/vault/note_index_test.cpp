// The one reading of links, tags and aliases, over text shaped like other markdown tools' notes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/vault/front_matter.h"
#include "server/vault/note_index.h"

namespace vault = ossel::vault;

namespace {

using strings = std::vector<std::string>;

// Each link as "target#anchor|display", with "!" in front of an embed.
strings links_of(std::string_view text) {
  strings out;
  for (const auto &l : vault::read_links(text)) {
    // The embed flag becomes a leading "!"; anchor and display are added only when non-empty, so
    // [[Plan]] prints as just Plan.
    std::string s = l.embed ? "!" : "";
    s += l.target;
    if (!l.anchor.empty()) s += "#" + std::string(l.anchor);
    if (!l.display.empty()) s += "|" + std::string(l.display);
    out.push_back(s);
  }
  return out;
}

strings inline_tags_of(std::string_view text) {
  strings out;
  // Copies each returned tag into a string so cases compare against plain string vectors.
  for (auto t : vault::inline_tags(text)) out.emplace_back(t);
  return out;
}

}  // namespace

// A link never spans lines, and links inside inline code or fenced code are ignored; an unclosed
// fence hides everything after it. An escaped pipe in a table cell still splits off the display
// text, and blanks around the target and anchor are trimmed. A link with an empty target, such as
// [[#Goals]], is dropped, and in "[[a [[b]]" the inner opening is the one used.
TEST(NoteLinks, ReadAsOtherToolsWriteThem) {
  struct Case {
    const char *name;
    const char *text;
    strings want;
  } cases[] = {
      {"plain", "see [[Plan]] now", {"Plan"}},
      {"display", "[[Plan|the plan]]", {"Plan|the plan"}},
      {"heading", "[[Plan#Goals for 2026]]", {"Plan#Goals for 2026"}},
      {"block reference", "[[Plan#^a1b2c3]]", {"Plan#^a1b2c3"}},
      {"heading and display", "[[Plan#Goals|goals]]", {"Plan#Goals|goals"}},
      {"table cell alias", "| [[Plan\\|the plan]] | x |", {"Plan|the plan"}},
      {"table cell heading alias", "| [[Plan#Goals\\|g]] |", {"Plan#Goals|g"}},
      {"blanks around the target", "[[ Plan ]] [[ Plan # Goals ]]", {"Plan", "Plan#Goals"}},
      {"path", "[[Projects/Plan]] [[Plan.md]]", {"Projects/Plan", "Plan.md"}},
      {"embed", "![[Plan]] ![[pic.png|200]]", {"!Plan", "!pic.png|200"}},
      {"link to a heading of the same note", "[[#Goals]] [[#^id|x]]", {}},
      {"several on a line, in order", "[[b]] then [[a]]\n[[c]]", {"b", "a", "c"}},
      {"never spans lines", "[[\nPlan]] [[Pl\nan]]", {}},
      {"empty", "[[]] [[ ]] [[ | x]]", {}},
      {"bracket inside", "[[a]b]]", {}},
      {"inner opening wins", "[[a [[b]]", {"b"}},
      {"inline code", "`[[Plan]]` and ``x [[Plan]]`` but [[Real]]", {"Real"}},
      {"fenced code", "```\n[[Plan]]\n```\n~~~md\n[[Plan]]\n~~~\n[[After]]", {"After"}},
      {"unclosed fence", "```\n[[Plan]]", {}},
      {"CRLF", "[[Plan]]\r\n[[Other]]\r\n", {"Plan", "Other"}},
      {"letter case kept as written", "[[quorafind]]", {"quorafind"}},
      {"non-ASCII", "[[日記#見出し]]", {"日記#見出し"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(links_of(c.text), c.want);
  }
}

// begin covers the "!" of the embed at offset 2, and end is just past "]]". target_begin skips the
// blank after "[[", so it points at the bytes of Old inside the original text.
TEST(NoteLinks, TargetOffsetsPointAtTheTargetBytes) {
  const std::string text = "a ![[ Old#h\\|x]] b";
  const auto links = vault::read_links(text);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].begin, 2u);
  EXPECT_EQ(links[0].end, text.find("]]") + 2);
  EXPECT_EQ(text.substr(links[0].target_begin, links[0].target.size()), "Old");
}

// name_key drops folders and a .md extension in any letter case, trims, and lower-cases non-ASCII
// letters too. A path ending in a slash has no name and gives an empty key.
TEST(NoteLinks, NameKeysIgnoreFolderExtensionAndCase) {
  struct Case {
    const char *in, *want;
  } cases[] = {{"Quorafind", "quorafind"}, {"Folder/Plan.md", "plan"}, {"Plan.MD", "plan"},
               {" Über ", "über"},         {"a/b/", ""},               {"STRASSE", "strasse"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(vault::name_key(c.in), c.want);
  }
}

// From the cases: a match in the letter case as written beats a case-insensitive one, and among
// equals the shortest path wins. "PLAN" has no same-case match, so Other/plan.md (13 characters)
// beats quorafind/Plan.md (17). A folder in the target narrows the choice by path ignoring case,
// and one that matches nothing falls back to the name. An alias counts only when no note has that
// name.
TEST(NoteLinks, ResolverOrder) {
  vault::link_resolver r;
  r.add_note("Deep/Folder/Quorafind.md");
  r.add_note("Quorafind.md");
  r.add_note("quorafind/Plan.md");
  r.add_note("Other/plan.md");
  // The second argument lists the note's aliases.
  r.add_note("Obsidian.md", {"Obsi", "The App"});
  r.add_note("Obsi.md");
  r.add_note("Work/Notes/Plan.md");
  struct Case {
    const char *target;
    const char *want;  // "" for none
  } cases[] = {
      {"quorafind", "Quorafind.md"},          // letter case aside, the shortest path
      {"Plan", "quorafind/Plan.md"},          // letter case as written comes first
      {"plan", "Other/plan.md"},
      {"PLAN", "Other/plan.md"},              // then the shortest of those ignoring case
      {"Notes/Plan", "Work/Notes/Plan.md"},   // a spelled folder picks among same names
      {"work/notes/plan.md", "Work/Notes/Plan.md"},
      {"Elsewhere/Plan", "quorafind/Plan.md"}, // a folder that matches nothing: by name
      {"Obsi", "Obsi.md"},                    // a note's name beats another's alias
      {"the app", "Obsidian.md"},
      {"Missing", ""},
      {"", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(r.resolve(c.target).value_or(""), c.want);
  }
}

// A tag is "#" followed by letters of any script, combining marks, digits, "/", "-" or "_". Digits
// alone make no tag, and punctuation ends one. It must start the text or follow white space, a
// no-break space included, so "(#no)" and "a#no" are skipped. Headings, code and front matter are
// skipped, while this app's "tags :" header row counts.
TEST(NoteTags, InlineTagsAsOtherToolsWriteThem) {
  struct Case {
    const char *name;
    const char *text;
    strings want;
  } cases[] = {
      {"digits first", "#3d-printing and #1on1", {"3d-printing", "1on1"}},
      {"digits only", "#123 #2024", {}},
      {"other scripts", "#Über #日本語 #привет", {"Über", "日本語", "привет"}},
      {"combining marks", "#हिन्दी", {"हिन्दी"}},
      {"nested and punctuation", "#a/b-c_d9. #x,y (#no) a#no", {"a/b-c_d9", "x"}},
      {"headings are not tags", "# Title\n## Sub\n#", {}},
      {"after any white space", "x\t#a\n#b x\u00a0#c", {"a", "b", "c"}},
      {"code", "`#x`\n```\n#y\n```\n#z", {"z"}},
      {"front matter is not inline text",
       "---\ncolor: #ff0000\n# a comment\ntags: [a]\n---\n#body", {"body"}},
      {"a rule later is no front matter", "x\n---\n#a\n---\n", {"a"}},
      {"header rows of this app", "tags : #work #home\n\nbody", {"work", "home"}},
      {"list lines in the body are no tags", "- Daily\ntags: Daily", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inline_tags_of(c.text), c.want);
  }
}

// Tags and aliases are read only from a "---" block at the very top. Block lists, inline lists and
// comma-separated values all work; "#" comments are dropped, quotes removed and a leading "#"
// stripped. Numeric tags such as 2024 and the quoted "b c" are dropped, while quoted aliases keep
// spaces and commas, and "alias" is read like "aliases".
TEST(NoteTags, FrontMatterTagsAndAliases) {
  struct Case {
    const char *name;
    const char *text;
    strings tags;
    strings aliases;
  } cases[] = {
      {"block lists", "---\ntags:\n  - seedling\n  # not this\n  - 'b c'\n  - d # comment\naliases:\n  - Obsi\n  - \"The App\"\n---\n",
       {"seedling", "d"}, {"Obsi", "The App"}},
      {"inline lists", "---\ntags: [a, \"#b\", 2024]\naliases: [Obsi, 'Big, Bad']\n---\n", {"a", "b"}, {"Obsi", "Big, Bad"}},
      {"plain values", "---\r\ntags: x, y # why\r\nalias: Short name\r\n---\r\n", {"x", "y"}, {"Short name"}},
      {"hashtags as a value", "---\ntags: #a #b\n---\n", {"a", "b"}, {}},
      {"colour is not a tag", "---\ncolor: #ff0000\ntags:\n---\n", {}, {}},
      {"empty aliases", "---\naliases: []\n---\n", {}, {}},
      {"no front matter", "tags: [a]\naliases: [b]\n", {}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vault::front_matter_tags(c.text), c.tags);
    EXPECT_EQ(vault::front_matter_aliases(c.text), c.aliases);
  }
}

// Keys ignore letter case, non-ASCII included, but keep the nested path, so a parent tag and its
// child stay distinct.
TEST(NoteTags, KeysAgreeOnLetterCase) {
  EXPECT_EQ(vault::tag_key("Über"), vault::tag_key("über"));
  EXPECT_EQ(vault::tag_key("Daily/Log"), vault::tag_key("daily/log"));
  EXPECT_NE(vault::tag_key("daily"), vault::tag_key("daily/log"));
}
