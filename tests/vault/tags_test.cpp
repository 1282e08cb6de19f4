#include <gtest/gtest.h>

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

TEST_F(Tags, WhatCountsAsCarryingATag) {
  struct Case {
    const char *name;
    const char *text;
    bool hit;
  } cases[] = {
      {"inline", "I feel #health", true},
      {"inline, other letter case", "I feel #Health", false},
      {"inline at the very start", "#health first", true},
      {"inline after a tab", "x\t#health", true},
      {"inline after a no-break space", "x\u00a0#health", true},
      {"inline inside a word", "a#health", false},
      {"inline after another hash", "##health", false},
      {"longer tag", "#healthy", false},
      {"longer tag, underscore", "#health_log", false},
      {"longer tag, other script", "#healthé", false},
      {"followed by punctuation", "(see #health.)", true},
      {"followed by a hyphen", "#health-2026", true},
      {"followed by a slash", "#health/sleep", true},
      {"bullet line", "- Health check", true},
      {"indented bullet", "  -   HEALTH", true},
      {"bullet, word inside another", "- unhealthy", false},
      {"bullet not at the line start", "a - health", false},
      {"tags line", "tags: Health, sleep", true},
      {"tags line, upper case key", "Tags: sleep health", true},
      {"tags line with the list below", "tags:\n  - health", true},
      {"tags key then the value on the next line", "tags:\nhealth", true},
      {"metadata line with a space before the colon", "tags : #Health", false},
      {"metadata line, exact tag", "tags : #health #sleep", true},
      {"word on a plain line", "my health is good", false},
      {"tags key with blank lines before the value", "tags:\n\n   \n  health", true},
      {"bullet with a no-break space before the line end", "-\u00a0\nhealth", true},
      {"bullet with other words, value on the next line", "- x\nhealth", false},
      {"plain mention first, bullet later", "health matters\nmore text\n- health", true},
      {"longer word on one bullet, the tag on a later one", "- healthy\nfoo\n- Health", true},
      {"bullet far above the mention", "- \n\nsome words\nhealth", false},
      {"front matter inline list", "---\ntags: [sleep, health]\n---\nbody", true},
      {"front matter inline list over lines", "---\ntags: [sleep,\n  Health]\n---\nbody", true},
      {"front matter quoted hashtag", "---\ntags: [\"#health\"]\n---\n", true},
      {"front matter singular key", "---\r\ntag: health\r\n---\r\n", true},
      {"front matter other key", "---\ntopic: [health]\n---\n", false},
      {"inline code", "see `#health` here", false},
      {"double-backtick code", "see ``a ` #health`` here", false},
      {"fenced code", "```c\n#health\n```\n", false},
      {"tilde fence", "~~~\n #health\n~~~", false},
      {"after a closed fence", "```\nx\n```\n#health", true},
      {"unclosed backtick is text", "a ` b #health", true},
      {"unclosed fence runs to the end", "```\nx\n#health", false},
      {"code elsewhere, tag outside", "`#x` and #health", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    note("n.md", c.text);
    EXPECT_EQ(vault::search_tag("health").size(), c.hit ? 1u : 0u);
  }
}

TEST_F(Tags, TagsThatEndOutsideAWord) {
  // A word boundary after "#c++" needs a letter, digit or underscore to follow.
  note("n.md", "learning #c++ today");
  EXPECT_TRUE(vault::search_tag("c++").empty());
  note("n.md", "learning #c++x");
  EXPECT_EQ(vault::search_tag("c++").size(), 1u);
  // Pattern characters in a tag are taken literally.
  note("n.md", "- a.b");
  EXPECT_EQ(vault::search_tag("a.b").size(), 1u);
  EXPECT_TRUE(vault::search_tag("a.c").empty());
  note("n.md", "- (x) [y]");
  EXPECT_TRUE(vault::search_tag("(x").empty());
  EXPECT_TRUE(vault::search_tag("\\E.*").empty());
}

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
  for (const char *empty : {"", "#", "###"}) {
    SCOPED_TRACE(empty);
    EXPECT_TRUE(vault::search_tag(empty).empty());
  }
}

TEST_F(Tags, ListCountsEveryOccurrence) {
  struct Case {
    const char *name;
    const char *text;
    counts want;
  } cases[] = {
      {"repeats", "#a #b #a", {{"#a", 2}, {"#b", 1}}},
      {"not tags", "#1x a#b # Title\n## Heading\n#", {}},
      {"letter case kept", "#Tag #tag #tag", {{"#tag", 2}, {"#Tag", 1}}},
      {"equal counts by character code", "#b #a #B #_z", {{"#B", 1}, {"#_z", 1}, {"#a", 1}, {"#b", 1}}},
      {"name characters", "#a/b-c_d9. #x,y", {{"#a/b-c_d9", 1}, {"#x", 1}}},
      {"letters of any script after the first", "#café #日本 #a日本", {{"#a日本", 1}, {"#café", 1}}},
      {"after white space only", "(#no) x\t#yes\n#line", {{"#line", 1}, {"#yes", 1}}},
      {"front matter block list", "---\ntags:\n  - seedling\n  - 'b'\n---\n#seedling", {{"#seedling", 2}, {"#b", 1}}},
      {"front matter hashtags counted once", "---\ntags: #a #b\n---\n", {{"#a", 1}, {"#b", 1}}},
      {"front matter plain value, CRLF", "---\r\ntags: x, y\r\n---\r\n", {{"#x", 1}, {"#y", 1}}},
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

TEST_F(Tags, ListAddsUpNotesIncludingSystemButNotUnreadable) {
  note("a.md", "#x #y");
  note("System/ChatLog/2026-01-01.md", "#x #sys");
  note("bad.md", "#x #bad \xff");
  note(".git/x.md", "#x");
  for (int i = 0; i < 40; ++i) note("many/" + std::to_string(i) + ".md", "#many");
  EXPECT_EQ(vault::list_tags(), (counts{{"#many", 40}, {"#x", 2}, {"#sys", 1}, {"#y", 1}}));
}
