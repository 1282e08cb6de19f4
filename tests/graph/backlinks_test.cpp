// Backlinks: the same link reading as the graph, one entry per linking line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "server/frame/app_paths.h"
#include "server/graph/backlinks.h"
#include "tests/support/sidecar.h"
#include "tests/vault/vault_fixture.h"

namespace fs = std::filesystem;
namespace frame = ossel::frame;
namespace graph = ossel::graph;
using ossel::test::json_of;
using ossel::test::sidecar;
using ossel::test::temp_dir;
using ossel::test::write_file;

namespace {

class Backlinks : public ossel::test::vault_test {
 protected:
  // Reduces each backlink to its source path and the line shown for it, so whole lists compare at
  // once; the order is whatever find_backlinks returns.
  std::vector<std::pair<std::string, std::string>> of(const std::string &path) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto &b : graph::find_backlinks(path)) out.emplace_back(b.path, b.line);
    return out;
  }
};

}  // namespace

TEST_F(Backlinks, EveryLinkingLineWithTheGraphsLinkReading) {
  note("Projects/Plan.md", "# Plan\nsee [[Plan]] myself\n");
  // Each linking line gives one entry, trimmed of leading and trailing blanks, so the indented
  // item comes back as "- read [[Plan|the plan]] first".
  note("a.md", "intro\n  - read [[Plan|the plan]] first  \nnothing here\nand [[Projects/Plan.md]] again\n");
  // The CR after "[[ Plan ]]" is trimmed too, [[Planning]] names another note, and the last line
  // counts because of its second link.
  note("b.md", "[[ Plan ]]\r\n[[Plan#Goals]] is a heading link\n[[Planning]]\n[[Other]] [[Plan]]");
  // Only the first line is listed: a match in another letter case counts, while a link broken
  // across lines or inside backticks does not.
  note("c.md", "[[plan]] differs in letter case\n[[Plan\n]] spans lines\n`[[Plan]]` is code");
  note("d.md", "---\naliases: [Roadmap]\n---\n");
  // Both escaped table links resolve, "roadmap" through d.md's alias and "PLAN" to Plan, yet the
  // line is reported once for each target.
  note("e.md", "| [[roadmap\\|r]] | [[PLAN#^b1\\|x]] |");
  note("System/ChatLog/2026-05-24.md", "[[Plan]]");
  note("Private.md", "privacy : locked\n\n[[Plan]]");
  auto got = of("Projects/Plan.md");
  std::sort(got.begin(), got.end());  // the walk order of the file system is not fixed
  const std::vector<std::pair<std::string, std::string>> want = {
      {"Private.md", "[[Plan]]"},
      {"a.md", "- read [[Plan|the plan]] first"},
      {"a.md", "and [[Projects/Plan.md]] again"},
      {"b.md", "[[ Plan ]]"},
      {"b.md", "[[Other]] [[Plan]]"},
      {"b.md", "[[Plan#Goals]] is a heading link"},
      {"c.md", "[[plan]] differs in letter case"},
      {"e.md", "| [[roadmap\\|r]] | [[PLAN#^b1\\|x]] |"},
  };
  EXPECT_EQ(got, want);
  EXPECT_TRUE(of("Nowhere.md").empty());
  // An alias in front matter leads to its note.
  EXPECT_EQ(of("d.md"), (std::vector<std::pair<std::string, std::string>>{{"e.md", "| [[roadmap\\|r]] | [[PLAN#^b1\\|x]] |"}}));
  // No note Other.md is written, yet b.md's link to the name Other is still found, so the lookup
  // goes by name rather than by file.
  EXPECT_EQ(of("Other.md"), (std::vector<std::pair<std::string, std::string>>{{"b.md", "[[Other]] [[Plan]]"}}));
}

TEST(BacklinkLine, LongLinesAreCutAroundTheLink) {
  const std::string before(400, 'a'), after(400, 'b');
  const std::string line = before + " [[Plan]] " + after;
  // The link starts at offset 401, past the 400 'a's and the blank; with a width of 100 both ends
  // are cut, each marked by an ellipsis of three UTF-8 bytes.
  const std::string cut = graph::line_around(line, before.size() + 1, 100);
  EXPECT_EQ(cut.substr(0, 3), "\u2026");
  EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
  EXPECT_NE(cut.find("[[Plan]]"), std::string::npos);
  // A line that already fits stays whole, losing only its leading blanks and trailing CR.
  EXPECT_EQ(graph::line_around("  short [[x]]\r", 8, 100), "short [[x]]");
}

TEST(BacklinkRoute, RepliesAndRefusesBadPaths) {
  sidecar s;
  write_file(s.vault() / "Plan.md", "x");
  write_file(s.vault() / "Notes" / "a.md", "see [[Plan]]\n");
  auto cli = s.client();
  const auto body = json_of(cli.Get("/note/backlinks?path=Plan.md"));
  EXPECT_EQ(body.dump(), R"({"path":"Plan.md","backlinks":[{"path":"Notes/a.md","line":"see [[Plan]]"}]})");

  // A missing parameter is refused with 422, an empty or escaping path with 400.
  struct Case {
    const char *name;
    const char *query;
    int status;
  } refusals[] = {
      {"no path", "/note/backlinks", 422},
      {"empty path", "/note/backlinks?path=", 400},
      {"outside the vault", "/note/backlinks?path=../x.md", 400},
  };
  for (const auto &c : refusals) {
    SCOPED_TRACE(c.name);
    auto res = cli.Get(c.query);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
  }
  // An unknown note is no refusal: the reply comes with an empty backlinks list.
  EXPECT_EQ(json_of(cli.Get("/note/backlinks?path=Missing.md"))["backlinks"].size(), 0u);
}
