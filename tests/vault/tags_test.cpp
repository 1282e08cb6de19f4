/*
 * Exercises vault::search_tag and vault::list_tags over notes written through the vault_test
 * fixture. The first tests pin down what carries a tag: an inline hashtag at the start of the text
 * or after white space, ended by a non-name character, a tags or tag entry in front matter, or a
 * "tags :" row, and never text inside code spans or fences. search_tag returns matching notes in
 * walk order up to a limit and skips System folders. list_tags counts every occurrence over all
 * readable notes, System included, folding letter case into one tag.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "server/frame/app_paths.h"
#include "server/vault/tags.h"
#include "server/vault/walk.h"
#include "tests/support/temp_dir.h"
#include "tests/vault/vault_fixture.h"

namespace fs = std::filesystem;
namespace frame = ossel::frame;
namespace vault = ossel::vault;
using ossel::test::temp_dir;
using ossel::test::write_file;

namespace {

class Tags : public ossel::test::vault_test {};

using counts = std::vector<std::pair<std::string, std::size_t>>;

}  // namespace

// Any further name character (a letter in any script, a digit, underscore, hyphen or slash) makes
// a longer or nested tag. Punctuation such as "." ends the tag. In front matter only the tags and
// tag keys count, and comments there are ignored. An unclosed backtick is plain text, but an
// unclosed fence hides everything up to the end.
TEST_F(Tags, WhatCountsAsCarryingATag) {
  struct Case {
    const char *name;
    const char *text;
    bool hit;
  } cases[] = {
      {"inline", "I feel #health", true},
      {"inline, other letter case", "I feel #Health", true},
      {"inline at the very start", "#health first", true},
      {"inline after a tab", "x\t#health", true},
      {"inline after a no-break space", "x\u00a0#health", true},
      {"inline inside a word", "a#health", false},
      {"inline after another hash", "##health", false},
      {"longer tag", "#healthy", false},
      {"longer tag, underscore", "#health_log", false},
      {"longer tag, other script", "#healthé", false},
      {"longer tag, hyphen", "#health-2026", false},
      {"nested tag is another tag", "#health/sleep", false},
      {"followed by punctuation", "(see #health.)", true},
      {"bullet line in the body", "- Health check", false},
      {"tags line in the body", "tags: Health, sleep", false},
      {"metadata row of this app", "tags : #Health #sleep", true},
      {"word on a plain line", "my health is good", false},
      {"front matter block list", "---\ntags:\n  - sleep\n  - Health\n---\nbody", true},
      {"front matter block list, hashtag item", "---\ntags:\n  - \"#health\"\n---\n", true},
      {"front matter inline list", "---\ntags: [sleep, health]\n---\nbody", true},
      {"front matter inline list over lines", "---\ntags: [sleep,\n  Health]\n---\nbody", true},
      {"front matter singular key, CRLF", "---\r\ntag: health\r\n---\r\n", true},
      {"front matter other key", "---\ntopic: [health]\n---\n", false},
      {"front matter list under another key", "---\nnotes:\n  - health\n---\n", false},
      {"front matter comment", "---\n# health\ntags: [a] # health\n---\n", false},
      {"inline code", "see `#health` here", false},
      {"double-backtick code", "see ``a ` #health`` here", false},
      {"fenced code", "```c\n#health\n```\n", false},
      {"tilde fence", "~~~\n #health\n~~~", false},
      {"after a closed fence", "```\nx\n```\n#health", true},
      {"unclosed backtick is text", "a ` b #health", true},
      {"unclosed fence runs to the end", "```\nx\n#health", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites n.md, so exactly one note is searched.
    note("n.md", c.text);
    EXPECT_EQ(vault::search_tag("health").size(), c.hit ? 1u : 0u);
  }
}

// A query matches whatever its letter case, with or without a leading hash. "#123" is in the note
// but is not found, because an all-digit name is no tag.
TEST_F(Tags, SearchFindsTagsOfEveryShapeWhateverTheirCase) {
  note("a.md", "printing #3d-printing and #Über and #1on1 but #123");
  struct Case {
    const char *query;
    bool hit;
  } cases[] = {{"#3d-printing", true}, {"#über", true}, {"ÜBER", true}, {"#1on1", true}, {"#123", false},
               {"#c++", false},        {"a.b", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(vault::search_tag(c.query).size(), c.hit ? 1u : 0u);
  }
}

// The System and SYSTEM notes, the note with invalid UTF-8 and plain.md's untagged word all drop
// out. The expected order comes from vault::list_notes.
TEST_F(Tags, LeadingHashesWalkOrderLimitAndSystem) {
  for (int i = 0; i < 30; ++i) note("n/" + std::to_string(i) + ".md", "#work");
  note("System/Activity/2026-01-01.md", "#work");
  note("SYSTEM/x.md", "#work");
  note("bad.md", "#work \xff");
  note("n/plain.md", "work");
  std::vector<std::string> walked;
  for (const auto &p : vault::list_notes())
    if (p.rfind("n/", 0) == 0 && p != "n/plain.md") walked.push_back(p);
  EXPECT_EQ(vault::search_tag("work", 100), walked);
  EXPECT_EQ(vault::search_tag("##work", 100), walked);
  EXPECT_EQ(vault::search_tag("work", 5), std::vector<std::string>(walked.begin(), walked.begin() + 5));
  EXPECT_EQ(vault::search_tag("work").size(), 30u);
  // Once the leading hashes are stripped, these queries are empty, so they find nothing.
  for (const char *empty : {"", "#", "###"}) {
    SCOPED_TRACE(empty);
    EXPECT_TRUE(vault::search_tag(empty).empty());
  }
}

// Results sort by count, highest first, then by character code, so "#C" < "#_z" < "#a" < "#b". A
// tag is shown in the spelling written most. Not tags: all digits, "a#b" inside a word, "# " with
// a space, a lone "#", and "(#no)" after punctuation. A front-matter tag and an inline one add up,
// as with seedling's 2, and quoted items lose their quotes. Front matter counts only at the very
// start, and "color" or numeric values add nothing.
TEST_F(Tags, ListCountsEveryOccurrence) {
  struct Case {
    const char *name;
    const char *text;
    counts want;
  } cases[] = {
      {"repeats", "#a #b #a", {{"#a", 2}, {"#b", 1}}},
      {"not tags", "#123 a#b # Title\n## Heading\n#", {}},
      {"letter case counted together, shown as written most", "#Tag #tag #tag", {{"#tag", 3}}},
      {"equal counts by character code", "#b #a #_z #C", {{"#C", 1}, {"#_z", 1}, {"#a", 1}, {"#b", 1}}},
      {"name characters", "#a/b-c_d9. #x,y", {{"#a/b-c_d9", 1}, {"#x", 1}}},
      {"digits first, other scripts", "#3d-printing #Über #über #1on1 #日本", {{"#Über", 2}, {"#1on1", 1}, {"#3d-printing", 1}, {"#日本", 1}}},
      {"after white space only", "(#no) x\t#yes\n#line", {{"#line", 1}, {"#yes", 1}}},
      {"front matter block list", "---\ntags:\n  - seedling\n  - 'b'\n---\n#seedling", {{"#seedling", 2}, {"#b", 1}}},
      {"front matter hashtags", "---\ntags: #a #b\n---\n", {{"#a", 1}, {"#b", 1}}},
      {"front matter plain value, CRLF", "---\r\ntags: x, y\r\n---\r\n", {{"#x", 1}, {"#y", 1}}},
      {"front matter colour and comments", "---\ncolor: #ff0000\n# todo\ntags: [a] # b\n---\n", {{"#a", 1}}},
      {"front matter list of numbers", "---\ntags: [2024]\n---\n", {}},
      {"not front matter: a rule later", "x\n---\ntags: [a]\n---\n", {}},
      {"code is no tag", "```c\n#include <x>\n```\n`#define` #real", {{"#real", 1}}},
      {"indented fence in a list", "- a\n    ```sh\n    #comment\n    ```\n#after", {{"#after", 1}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    note("n.md", c.text);
    EXPECT_EQ(vault::list_tags(), c.want);
  }
}

TEST_F(Tags, ListAndSearchAgree) {
  note("a.md", "---\ntags: [Daily]\n---\n#daily");
  note("b.md", "- Daily chores\n#DAILY");
  note("c.md", "- #todo Daily");
  // One tag whatever its letter case, shown in the spelling first in character-code order on a tie.
  EXPECT_EQ(vault::list_tags(), (counts{{"#DAILY", 3}, {"#todo", 1}}));
  struct Case {
    const char *query;
    std::vector<std::string> notes;
  } cases[] = {{"#DAILY", {"a.md", "b.md"}}, {"#daily", {"a.md", "b.md"}}, {"#todo", {"c.md"}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.query);
    auto got = vault::search_tag(c.query);
    // Sorted first, since search_tag returns notes in walk order, which the expected lists do not
    // fix.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.notes);
  }
}

TEST_F(Tags, ListAddsUpNotesIncludingSystemButNotUnreadable) {
  note("a.md", "#x #y");
  note("System/ChatLog/2026-01-01.md", "#x #sys");
  note("bad.md", "#x #bad \xff");
  note(".git/x.md", "#x");
  for (int i = 0; i < 40; ++i) note("many/" + std::to_string(i) + ".md", "#many");
  // #x counts in a.md and the System note, for 2. The .git note and bad.md's invalid UTF-8 add
  // nothing. #sys and #y tie at 1 and fall back to character-code order.
  EXPECT_EQ(vault::list_tags(), (counts{{"#many", 40}, {"#x", 2}, {"#sys", 1}, {"#y", 1}}));
}
