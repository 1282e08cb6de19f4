/*
 * Exercises vault::search and vault::search_all_words against small vaults written through the
 * vault_test fixture, checking result order, limits, snippets and which lines and notes are
 * skipped. Each test writes notes under the fixture's vault folder, runs a query, then compares
 * the returned file names or snippets. Table-driven tests that need several notes clear the vault
 * folder between cases, so notes from one case cannot show up in the next. The expected orders
 * encode the scoring: a name match outranks body mentions, heading lines add points, ties keep the
 * order of vault::list_notes, and the limit cuts after ranking.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "server/frame/app_paths.h"
#include "server/frame/text.h"
#include "server/vault/search.h"
#include "server/vault/walk.h"
#include "tests/support/temp_dir.h"
#include "tests/vault/vault_fixture.h"

namespace fs = std::filesystem;
namespace frame = ossel::frame;
namespace vault = ossel::vault;
using ossel::test::temp_dir;
using ossel::test::write_file;

namespace {

class Search : public ossel::test::vault_test {
 protected:
  // Keeps only the file names, in result order, so expectations compare plain lists. The default
  // limit of 50 here differs from search's own default of 10, which is checked further down.
  std::vector<std::string> found(std::string_view q, std::int64_t limit = 50) const {
    std::vector<std::string> out;
    for (const auto &r : vault::search(q, limit)) out.push_back(r.filename);
    return out;
  }
};

using names = std::vector<std::string>;

// The marker is more than one byte long, so snippet offsets below add kEllipsis.size() rather than
// 1.
const std::string kEllipsis = "\u2026";

}  // namespace

// plan.md has one mention but its name holds the query, so it ranks above the three mentions in
// notes.md. other.md has no match and is left out. The second query shows that the query is
// trimmed and lower-cased before matching.
TEST_F(Search, FileNameOutranksManyMentions) {
  note("notes.md", "plan one, plan two, plan three");
  note("plan.md", "the plan");
  note("other.md", "nothing here");
  EXPECT_EQ(found("plan"), (names{"plan.md", "notes.md"}));
  EXPECT_EQ(found("  PLAN \n"), (names{"plan.md", "notes.md"}));
}

TEST_F(Search, Ranking) {
  struct Case {
    const char *name;
    std::vector<std::pair<const char *, const char *>> notes;  // in creation order
    const char *query;
    names want;
  } cases[] = {
      {"heading line adds 100",
       {{"many.md", "goal goal goal goal goal"}, {"head.md", "intro\n## My goal today\ntext"}},
       "goal",
       {"head.md", "many.md"}},
      {"heading needs one to six marks and a space",
       {{"seven.md", "####### goal\ngoal goal"}, {"nospace.md", "#goal\ngoal goal goal"}, {"six.md", "###### goal"}},
       "goal",
       {"six.md", "nospace.md", "seven.md"}},
      {"the query must follow the heading marks",
       {{"marks.md", "# a# b# b\nx"}, {"twice.md", "# b# b\n# b# b\n# b# b"}},
       "# b# b",
       {"marks.md", "twice.md"}},
      {"occurrences do not overlap",
       {{"overlap.md", "aaaaaa"}, {"separate.md", "aa aa aa aa"}},
       "aa",
       {"separate.md", "overlap.md"}},
      {"file name compared lower-cased, folder names not",
       {{"Goal/x.md", "goal goal"}, {"My GOAL.md", "goal"}},
       "goal",
       {"My GOAL.md", "Goal/x.md"}},
  };
  // In the overlap case, "aaaaaa" counts 3 non-overlapping "aa" against separate.md's 4. "My
  // GOAL.md" gains the name bonus once lower-cased, while the folder "Goal" gives x.md nothing.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, notes from the previous case would join this case's results.
    fs::remove_all(tmp / "vault");
    for (const auto &[p, t] : c.notes) note(p, t);
    EXPECT_EQ(found(c.query), c.want);
  }
}

// Forty-one notes match: zz.md scores three and every other note scores one.
TEST_F(Search, EqualScoresKeepWalkOrderAndTheLimitCutsAfterRanking) {
  for (int i = 0; i < 40; ++i) note("n/" + std::to_string(i) + ".md", "one match here");
  note("n/zz.md", "match match match");  // best, wherever the walk puts it
  // The tie order is taken from the walk itself rather than written out, since the order in which
  // the file system lists entries is not fixed here.
  const auto order = vault::list_notes();
  names ties;
  for (const auto &p : order)
    if (p != "n/zz.md") ties.push_back(p);
  const auto all = found("match", 100);
  ASSERT_EQ(all.size(), 41u);
  EXPECT_EQ(all[0], "n/zz.md");
  EXPECT_EQ(names(all.begin() + 1, all.end()), ties);
  // With limit 3, zz.md still comes first even if the walk reaches it late, because the cut
  // happens after ranking. The first two ties follow in walk order.
  EXPECT_EQ(found("match", 3), (names{"n/zz.md", ties[0], ties[1]}));
  // Zero and negative limits both give an empty result rather than an error.
  EXPECT_TRUE(found("match", 0).empty());
  EXPECT_TRUE(found("match", -5).empty());
  EXPECT_EQ(vault::search("match").size(), 10u);  // the operation's own default
}

// A stamp line is blanked only when it is the whole line: unindented, in one of the stamp forms
// shown, with nothing after it except trailing spaces or a CR. A star inside the bold text,
// leading space or extra words make it ordinary text that can match.
TEST_F(Search, AttributionLinesAreNotHits) {
  struct Case {
    const char *name;
    const char *text;
    bool hit;
  } cases[] = {
      {"written form", "**[[OSSEL]] · 2026-05-24 4:49 PM**\nbody", false},
      {"written form, trailing spaces and CR", "**[[OSSEL]] · 2026-05-24 4:49 PM**  \r\nbody", false},
      {"lower case", "**[[ossel]] · anything at all**\nbody", false},
      {"time then date", "OSSEL : 4:49PM 05/24/2026\nbody", false},
      {"time then date, spaced", "Ossel: 11:05 am   12/31/2025\nbody", false},
      {"date then time", "OSSEL : 2026-05-24 4:49 PM\nbody", false},
      {"date then time, tight", "ossel:2026-05-24 10:00pm\nbody", false},
      {"bold line with a star inside", "**[[OSSEL]] · a*b**\nbody", true},
      {"indented", " **[[OSSEL]] · 2026-05-24 4:49 PM**\nbody", true},
      {"text after the stamp", "OSSEL : 2026-05-24 4:49 PM later\nbody", true},
      {"name in prose", "body\nI asked Ossel about it", true},
      {"attribution and prose", "**[[OSSEL]] · 2026-05-24 4:49 PM**\nthanks ossel", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp / "vault");
    note("n.md", c.text);
    // Both query spellings must agree, so attribution detection and matching both ignore letter
    // case.
    EXPECT_EQ(found("ossel").size(), c.hit ? 1u : 0u);
    EXPECT_EQ(found("OSSEL").size(), c.hit ? 1u : 0u);
  }
}

TEST_F(Search, BlankedLinesDoNotCountTowardsTheScore) {
  // Three occurrences on attribution lines would outrank two real ones if they counted.
  note("a.md", "**[[OSSEL]] · 2026-05-24 4:49 PM**\nstamp\n**[[OSSEL]] · 2026-05-25 4:49 PM**\n");
  // b.md has one real "2026" and three on stamp lines, and c.md has two real ones, so c.md ranks
  // first. a.md's matches are all blanked, so it drops out.
  note("b.md", "2026 once\n**[[OSSEL]] · 2026-05-24 4:49 PM**\n**[[OSSEL]] · 2026-05-24 4:49 PM**\n"
               "**[[OSSEL]] · 2026-05-24 4:49 PM**\n");
  note("c.md", "2026 and 2026\n");
  EXPECT_EQ(found("2026"), (names{"c.md", "b.md"}));
  // The snippet still shows the real text, attribution line included.
  const auto r = vault::search("once");
  ASSERT_EQ(r.size(), 1u);
  // The match is near the start of the note, so the snippet begins at the note's first character,
  // with no ellipsis.
  EXPECT_EQ(r[0].snippet.substr(0, 9), "2026 once");
  EXPECT_NE(r[0].snippet.find("[[OSSEL]]"), std::string::npos);
}

// The snippet window runs from 200 characters before the match start to 200 characters after it.
// Where text is cut, an ellipsis marks the cut. In the middle case: ellipsis, 200 "a", the
// 6-letter needle, 194 "a", ellipsis. White space at the cut edges is trimmed before the ellipsis
// is added, as in the fourth case, where the 194 spaces vanish.
TEST_F(Search, Snippets) {
  const std::string a1000(1000, 'a');
  const std::string e300 = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "é";
    return s;
  }();
  struct Case {
    const char *name;
    std::string text;
    std::string query;
    std::string want;
  } cases[] = {
      {"match near the start", a1000.substr(0, 50) + "needle" + a1000.substr(0, 944), "needle",
       a1000.substr(0, 50) + "needle" + a1000.substr(0, 194) + kEllipsis},
      {"match in the middle", a1000 + "needle" + a1000, "needle",
       kEllipsis + a1000.substr(0, 200) + "needle" + a1000.substr(0, 194) + kEllipsis},
      {"short note", "  just a needle here \n", "needle", "just a needle here"},
      {"piece trimmed inside the ellipses", a1000.substr(0, 100) + std::string(150, ' ') + "needle" +
                                                std::string(194, ' ') + a1000.substr(0, 10),
       "needle", kEllipsis + a1000.substr(0, 50) + std::string(150, ' ') + "needle" + kEllipsis},
      {"characters, not bytes", e300 + "needle" + e300, "NEEDLE",
       kEllipsis + frame::utf8_prefix(e300, 200) + "needle" + frame::utf8_prefix(e300, 194) + kEllipsis},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same n.md, so the search always sees exactly one note without
    // clearing the folder.
    note("n.md", c.text);
    const auto r = vault::search(c.query);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].snippet, c.want);
    // Counting in characters means a two-byte letter is never split at the window edge.
    EXPECT_TRUE(frame::utf8_valid(r[0].snippet));
  }
}

TEST_F(Search, LetterCaseBeyondAscii) {
  note("fr.md", "une ÉCOLE ici");
  note("kelvin.md", "300 \u212Aelvin");  // the Kelvin sign lower-cases to "k"
  note("plain.md", "kelvin");
  note("dotted.md", "\u0130stanbul");
  EXPECT_EQ(found("école"), (names{"fr.md"}));
  EXPECT_EQ(found("École"), (names{"fr.md"}));
  const auto k = found("kelvin");
  // Compared as a set, since both notes score the same and their order is the walk order.
  EXPECT_EQ(std::set<std::string>(k.begin(), k.end()), (std::set<std::string>{"kelvin.md", "plain.md"}));
  EXPECT_EQ(found("istanbul"), (names{"dotted.md"}));
}

// b.md does not match, which shows that a blanked stamp line keeps its place: the lines around it
// are not joined.
TEST_F(Search, QueriesAcrossLines) {
  note("a.md", "first line\nsecond line");
  note("b.md", "first line\n**[[OSSEL]] · 2026-05-24 4:49 PM**\nsecond line");
  EXPECT_EQ(found("line\nsecond"), (names{"a.md"}));
}

// Notes under a top-level folder named "system" in any letter case are left out, but "Systems" is
// kept. The .trash folder is left out. A note with invalid UTF-8 is skipped rather than failing
// the search.
TEST_F(Search, LeavesOutSystemAndUnreadableNotes) {
  note("System/ChatLog/2026-01-01.md", "quokka");
  note("system/lower.md", "quokka");
  note("Systems/near.md", "quokka");
  note("bad.md", "quokka \xff");
  note(".trash/old.md", "quokka");
  note("Inbox/good.md", "a quokka");
  const auto got = found("quokka");
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), (std::set<std::string>{"Systems/near.md", "Inbox/good.md"}));
}

// a.md holds only spaces, so an empty query that reached matching would hit it. These queries trim
// down to nothing, so they return nothing.
TEST_F(Search, EmptyQueryFindsNothing) {
  note("a.md", "   ");
  for (const char *q : {"", "   ", "\t\n"}) {
    SCOPED_TRACE(q);
    EXPECT_TRUE(found(q).empty());
  }
}

// Worked scores: many.md counts 3 + 2 = 5 against few.md's 2. Only "alpha beta.md" holds both
// words in its name, so alpha.md gets no bonus and falls below body.md's six mentions. plan.md's
// empty body shows that a name alone never brings a note in. The capital sharp S folds to ß.
TEST_F(Search, AllWordsMode) {
  struct Case {
    const char *name;
    std::vector<std::pair<const char *, const char *>> notes;  // in creation order
    const char *query;
    names want;
  } cases[] = {
      {"every word must appear, in any order and anywhere",
       {{"both.md", "green tea, green\nand later some toast"}, {"one.md", "green tea only"}, {"rev.md", "toast, then green"}},
       "toast green",
       {"both.md", "rev.md"}},
      {"letter case ignored, beyond ASCII too",
       {{"a.md", "ÉCOLE and Straße"}, {"b.md", "école alone"}},
       "école STRAẞE",
       {"a.md"}},
      {"a word given twice counts once, extra white space is ignored",
       {{"a.md", "plan"}},
       "  plan \t PLAN\n",
       {"a.md"}},
      {"points add up over the words",
       {{"few.md", "red blue"}, {"many.md", "red red red blue blue"}},
       "red blue",
       {"many.md", "few.md"}},
      {"file name bonus only when it holds every word",
       {{"body.md", "alpha beta alpha beta alpha beta"}, {"alpha beta.md", "alpha beta"}, {"alpha.md", "alpha beta"}},
       "beta alpha",
       {"alpha beta.md", "body.md", "alpha.md"}},
      {"a word only on an attribution line does not count",
       {{"a.md", "**[[OSSEL]] 10:00 AM**\nsunrise"}, {"b.md", "ossel sunrise"}},
       "ossel sunrise",
       {"b.md"}},
      {"punctuation is part of a word, nothing is a pattern",
       {{"a.md", "a[i] and b.c"}, {"b.md", "ai and bxc"}},
       "b.c a[i]",
       {"a.md"}},
      {"a single word reads as the literal search",
       {{"a.md", "x plan"}, {"plan.md", ""}},
       "plan",
       {"a.md"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp / "vault");
    for (const auto &[p, t] : c.notes) note(p, t);
    names got;
    // This calls search_all_words directly, because the found helper goes through the literal
    // search.
    for (const auto &r : vault::search_all_words(c.query, 50)) got.push_back(r.filename);
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(Search, AllWordsSnippetOpensAtTheEarliestWord) {
  const std::string filler(300, 'x');
  note("a.md", filler + " later word then first " + filler);
  const auto r = vault::search_all_words("first later", 5);
  ASSERT_EQ(r.size(), 1u);
  // Centred on "later", the earlier of the two: 200 characters either side of it.
  EXPECT_EQ(r[0].snippet.substr(0, kEllipsis.size()), kEllipsis);
  EXPECT_NE(r[0].snippet.find("later word then first"), std::string::npos);
  // 300 "x" and a space precede "later", more than the 200-character lead, so the window opens
  // exactly 200 characters before it, after the ellipsis.
  EXPECT_EQ(r[0].snippet.find("later"), kEllipsis.size() + 200);
  EXPECT_TRUE(vault::search_all_words(" \t ", 5).empty());
  EXPECT_TRUE(vault::search_all_words("later", 0).empty());
}
