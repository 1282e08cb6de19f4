// Front matter read and written the way other markdown tools write it, and where a note holds code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/vault/code_spans.h"
#include "server/vault/front_matter.h"
#include "server/vault/notes.h"
#include "tests/vault/vault_fixture.h"

namespace vault = ossel::vault;

// The block must hold the fences and the inner lines exactly, including a byte-order mark and CR
// bytes. eol records the line end the opening fence used. A block needs "---" alone on the first
// line and a closing "---" or "..." line.
TEST(FrontMatter, SplitKeepsTheBlockByteExact) {
  struct Case {
    const char *name;
    const char *text;
    const char *block;  // nullptr: no front matter
    const char *eol;
  } cases[] = {
      {"LF", "---\na: 1\n---\nbody", "---\na: 1\n---\n", "\n"},
      {"CRLF", "---\r\na: 1\r\n---\r\nbody", "---\r\na: 1\r\n---\r\n", "\r\n"},
      {"empty block", "---\n---\n", "---\n---\n", "\n"},
      {"YAML end marker", "---\na: 1\n...\nb", "---\na: 1\n...\n", "\n"},
      {"closing fence without a line end", "---\na: 1\n---", "---\na: 1\n---", "\n"},
      {"byte-order mark first", "\xEF\xBB\xBF---\na: 1\n---\nb", "\xEF\xBB\xBF---\na: 1\n---\n", "\n"},
      {"only the first closing fence", "---\na\n---\nx\n---\n", "---\na\n---\n", "\n"},
      {"never closed", "---\na: 1\n", nullptr, nullptr},
      {"four dashes", "----\na\n---\n", nullptr, nullptr},
      {"not at the top", "\n---\na\n---\n", nullptr, nullptr},
      {"a lone fence", "---", nullptr, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto fm = vault::split_front_matter(c.text);
    if (!c.block) {
      EXPECT_FALSE(fm.has_value());
      continue;
    }
    ASSERT_TRUE(fm.has_value());
    EXPECT_EQ(fm->block, c.block);
    EXPECT_EQ(fm->eol, c.eol);
    // Joining block and body must give back the input byte for byte.
    EXPECT_EQ(std::string(fm->block) + std::string(fm->body), c.text);
  }
}

// Tags are read from a "tags" key in any letter case, as a block list, a flow list or plain words
// split on spaces and commas. Quotes and a leading "#" are dropped and comment lines are skipped.
// A quoted tag with a space ("b c") is left out, and an empty "tags:" gives none.
TEST(FrontMatter, TagsAndValues) {
  struct Case {
    const char *name;
    const char *text;
    std::vector<std::string> tags;
    const char *privacy;  // nullptr: no privacy key
  } cases[] = {
      {"block list", "---\ntags:\n  - a\n  - \"b\"\n  # note\n  - c\nnext: x\n---\n", {"a", "b", "c"}, nullptr},
      {"inline list, quoted", "---\ntags: [a, 'b c', \"#d\"]\n---\n", {"a", "d"}, nullptr},
      {"plain words", "---\ntags: a b\n---\n", {"a", "b"}, nullptr},
      {"plain commas", "---\nTags: a,b, c\n---\n", {"a", "b", "c"}, nullptr},
      {"hashtags as the value count (the block holds no inline tags)", "---\ntags: #a b\n---\n", {"a", "b"}, nullptr},
      {"empty and null", "---\ntags:\nprivacy: locked\n---\n", {}, "locked"},
      {"quoted privacy, comment", "---\nprivacy: 'sharable' \nx: 1 # c\n---\n", {}, "sharable"},
      {"comment after a plain value", "---\nprivacy: locked # by me\n---\n", {}, "locked"},
      {"nested key is not top level", "---\nmeta:\n  privacy: locked\n---\n", {}, nullptr},
      {"key glued to its value is no key", "---\nprivacy:locked\n---\n", {}, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vault::front_matter_tags(c.text), c.tags);
    const auto fm = vault::split_front_matter(c.text);
    ASSERT_TRUE(fm.has_value());
    // Only top-level keys of the inner text count: an indented key, or "privacy:locked" with no
    // space, is not found. Quotes, trailing spaces and " # " comments are stripped from the value.
    const auto v = vault::front_matter_value(fm->inner, "privacy");
    if (c.privacy) EXPECT_EQ(v, std::optional<std::string>(c.privacy));
    else EXPECT_FALSE(v.has_value());
  }
}

// The key's line is matched without regard to case and rewritten in place ("Privacy" becomes
// "privacy"). A missing key is added just above the closing fence, using the block's line end, and
// every other byte stays. Text without front matter gives nullopt.
TEST(FrontMatter, WritingAKeyLeavesEveryOtherByte) {
  struct Case {
    const char *name;
    const char *before;
    const char *after;  // nullptr: no front matter, nothing written
  } cases[] = {
      {"replaced in place", "---\na: 1\nPrivacy: sharable\nb: 2\n---\nx", "---\na: 1\nprivacy: locked\nb: 2\n---\nx"},
      {"added above the closing fence", "---\ntags:\n  - a\n---\n\nx", "---\ntags:\n  - a\nprivacy: locked\n---\n\nx"},
      {"CRLF kept", "---\r\na: 1\r\n---\r\nx\r\n", "---\r\na: 1\r\nprivacy: locked\r\n---\r\nx\r\n"},
      {"CRLF line replaced, its end kept", "---\r\nprivacy: no\r\n---\r\n", "---\r\nprivacy: locked\r\n---\r\n"},
      {"no front matter", "privacy : sharable\n\nx", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = vault::with_front_matter_key(c.before, "privacy", "locked");
    if (c.after) EXPECT_EQ(out, std::optional<std::string>(c.after));
    else EXPECT_FALSE(out.has_value());
  }
}

// Ranges are byte offsets from start to one past the end: in "a `b` c", the span runs from 2 to 5,
// just after the closing backtick. A fence runs to just past its closing line end, so
// "x\n```\n#a\n```\ny" gives 2 to 13.
TEST(CodeRanges, FencesAndSpans) {
  using ranges = std::vector<std::pair<std::size_t, std::size_t>>;
  struct Case {
    const char *name;
    const char *text;
    ranges want;
  } cases[] = {
      {"span", "a `b` c", {{2, 5}}},
      {"longer run closes only on its length", "``a`b`` x", {{0, 7}}},
      {"unmatched run is text", "a ` b", {}},
      {"span across a line but not a blank line", "`a\nb` `c\n\nd`", {{0, 5}}},
      {"backtick fence", "x\n```\n#a\n```\ny", {{2, 13}}},
      {"closing fence needs the same character", "~~~\n```\n~~~\n", {{0, 12}}},
      {"shorter closing run does not close", "````\n```\n````", {{0, 13}}},
      {"unclosed fence to the end", "```\nx", {{0, 5}}},
      {"backtick fence info with a backtick is a span", "```a`b\n", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vault::code_ranges(c.text), c.want);
  }
}

namespace {
class FrontMatterPrivacy : public ossel::test::vault_test {};
}  // namespace

TEST_F(FrontMatterPrivacy, KeysDecideWhereverTheyStandInTheBlock) {
  std::string long_block = "---\n";
  // Forty long alias lines push a key at the end of the block far past the first lines of the
  // note.
  for (int i = 0; i < 40; ++i) long_block += "alias" + std::to_string(i) + ": some longer value here\n";
  struct Case {
    const char *name;
    std::string text;
    bool locked;
  } cases[] = {
      {"privacy key deep in a long block", long_block + "privacy: locked\n---\nbody", true},
      {"earlier private key", long_block + "private: \"true\"\n---\n", true},
      {"sharable in the block wins over a body line", "---\nprivacy: sharable\n---\nprivacy : locked\n", false},
      {"no key in the block: the first lines decide", "---\na: 1\n---\nprivacy : locked\n", true},
      {"CRLF block", "---\r\nprivacy: locked\r\n---\r\n", true},
      {"unclosed block", long_block + "privacy: locked\n", false},
  };
  // A privacy or private key anywhere in a closed block decides the result. Only when the block
  // has no such key do the first body lines decide. An unclosed block, with its key 41 lines down,
  // does not lock the note.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // n.md is written again for each case, so no case sees another's text.
    note("n.md", c.text);
    EXPECT_EQ(vault::is_private("n.md"), c.locked);
  }
}
