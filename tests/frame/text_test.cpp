/*
 * Checks the text helpers and the pattern class on non-ASCII input: lengths and prefixes count
 * code points, validation rejects bad byte runs, case mapping, trimming and character classes
 * follow Unicode, and patterns match per code point, report no match when backtracking runs away,
 * and throw on bad syntax.
 */
#include <gtest/gtest.h>

#include "server/frame/pattern.h"
#include "server/frame/text.h"

namespace frame = ossel::frame;

TEST(Text, CodePointsNotBytes) {
  EXPECT_EQ(frame::utf8_length("héllo 🎉"), 7u);
  EXPECT_EQ(frame::utf8_prefix("héllo", 2), "hé");
  EXPECT_EQ(frame::utf8_prefix("🎉🎉", 1), "🎉");
  EXPECT_TRUE(frame::utf8_valid("plain ascii text that is long enough for the fast path"));
  EXPECT_TRUE(frame::utf8_valid("Zoë 日本 🎉"));
  for (const char *bad : {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf", "abcdefgh\x80"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(frame::utf8_valid(bad));
  }
}

TEST(Text, UnicodeCaseAndSpace) {
  EXPECT_EQ(frame::to_lower("ÉCOLE Straße"), "école straße");
  EXPECT_EQ(frame::casefold("Straße"), "strasse");
  EXPECT_EQ(frame::trim("\u00a0\t x y \u3000\n"), "x y");
  EXPECT_TRUE(frame::is_alnum(U'é'));
  EXPECT_TRUE(frame::is_alnum(U'٣'));
  EXPECT_FALSE(frame::is_alnum(U'_'));
}

TEST(Pattern, UnicodeAwareAndBounded) {
  frame::pattern word(R"(\w+)");
  auto all = word.find_all("naïve café");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].str(0), "naïve");
  frame::pattern ci("ÉCOLE", "i");
  EXPECT_TRUE(ci.contains("une école"));
  // Catastrophic backtracking hits the match limit and reports no match instead of hanging.
  frame::pattern evil("(a+)+b");
  EXPECT_FALSE(evil.contains(std::string(5000, 'a')));
  EXPECT_THROW(frame::pattern("(unclosed"), std::invalid_argument);
  frame::pattern empty("x*");
  // The empty match lands at each of the three code point boundaries, never between the two bytes
  // of é.
  EXPECT_EQ(empty.replace_all("aé", "-"), "-a-é-");
}
