/*
 * Checks how links are read from note text and how the graph is built from them. link_targets
 * turns wiki links into bare target names, node_group sorts a key into a group, and build_graph
 * merges notes of one name into a node, resolves links by name, in any letter case and through
 * front-matter aliases, counts degrees and trims to the best-connected nodes. The route test
 * checks the same graph as JSON from GET /graph.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "server/frame/app_paths.h"
#include "server/graph/backlinks.h"
#include "server/graph/graph_data.h"
#include "server/vault/walk.h"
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

class Graph : public ossel::test::vault_test {};

using edge_list = std::vector<std::pair<std::string, std::string>>;

}  // namespace

TEST(GraphLinks, TargetsAreReadLikeWikiLinks) {
  // A target loses display text, folder, a .md extension in any case, heading or block part and
  // surrounding blanks, while an embed keeps a non-.md extension, as "a.png" shows.
  struct Case {
    const char *name;
    const char *text;
    std::vector<std::string> targets;
  } cases[] = {
      {"display text ignored", "see [[Plan|the plan]]", {"Plan"}},
      {"blanks trimmed", "[[ Plan ]]", {"Plan"}},
      {"folder dropped", "[[Projects/Plan]]", {"Plan"}},
      {"extension dropped in any case", "[[Plan.md]] [[Plan.MD]]", {"Plan", "Plan"}},
      {"heading and block dropped", "[[Plan#Goals]] [[Plan#^b1c2]]", {"Plan", "Plan"}},
      {"table cell alias", "| [[Plan\\|p]] |", {"Plan"}},
      {"code is no link", "`[[Plan]]`\n```\n[[Plan]]\n```", {}},
      {"several per line, in order", "[[b]] then [[a]]\n[[c]]", {"b", "a", "c"}},
      {"embed counts as a link", "![[System/Media/a.png]]", {"a.png"}},
      {"never spans lines", "[[\nPlan]] [[Pl\nan]] [[a|b\n]]", {}},
      {"empty target", "[[]] [[ ]] [[ | x]]", {}},
      {"bracket inside the target", "[[a]b]]", {}},
      {"case kept", "[[plan]]", {"plan"}},
      {"non-ASCII", "[[日記]]", {"日記"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(graph::link_targets(c.text), c.targets);
  }
}

TEST(GraphGroups, FirstMatchingRuleWins) {
  // A key is daily when it starts with four digits and a hyphen, digits outside ASCII included, so
  // "2026" or "12ab-x" fall to misc; the other groups match case-sensitively, leaving "Quil",
  // "ossel", "projects" and the empty key as misc.
  struct Case {
    const char *key;
    const char *group;
  } cases[] = {
      {"2026-05-24", "daily"}, {"2026-W21", "daily"},    {"١٢٣٤-x", "daily"},   {"123", "misc"},
      {"12ab-x", "misc"},      {"2026", "misc"},         {"12-", "misc"},       {"QUIL notes", "quil"},
      {"Quil", "misc"},        {"OSSEL", "ossel"},       {"Dudozez", "ossel"},  {"ossel", "misc"},
      {"Projects", "project"}, {"projects", "misc"},     {"Reading List", "project"}, {"Plan", "misc"},
      {"", "misc"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(graph::node_group(c.key), c.group);
  }
}

TEST_F(Graph, DegreesCountEveryLinkAndEdgesAreUnique) {
  // Four links reach B, counting [[Folder/B.md]]; [[A]] links A to itself and [[C]] names no note.
  note("A.md", "[[B]] [[B]]\n[[B|again]] [[A]] [[C]] [[Folder/B.md]]");
  note("Folder/B.md", "back to [[A]]");
  note("Lonely.md", "no links");
  const auto g = graph::build_graph(120);
  ASSERT_EQ(g.nodes.size(), 3u);
  EXPECT_EQ(g.nodes.at("B"), "Folder/B.md");
  struct Case {
    const char *key;
    long degree;
  } degrees[] = {{"A", 4 + 1 + 1}, {"B", 4 + 1}, {"Lonely", 0}};
  for (const auto &c : degrees) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(g.degree.at(c.key), c.degree);
  }
  edge_list edges = g.edges;
  std::sort(edges.begin(), edges.end());
  // However many links join two notes, each direction gives one edge.
  EXPECT_EQ(edges, (edge_list{{"A", "B"}, {"B", "A"}}));
}

TEST_F(Graph, SystemNotesAreLeftOutAndSameNamesMerge) {
  note("Dailies/2026-05-24.md", "[[Plan]]");
  note("System/ChatLog/2026-05-24.md", "[[Other]] [[Plan]] [[Plan]]");
  note("System.md", "[[Plan]]");
  note("Plan.md", "x");
  note("Old/Plan.md", "[[Plan]]");
  const auto g = graph::build_graph(120);
  // Plan.md and Old/Plan.md merge into one node; the System/ChatLog note is dropped, so the date
  // key maps to the Dailies path and Other, linked only from it, is no node.
  ASSERT_EQ(g.nodes.size(), 3u);
  EXPECT_EQ(g.nodes.at("2026-05-24"), "Dailies/2026-05-24.md");
  EXPECT_TRUE(g.nodes.count("Plan"));
  EXPECT_TRUE(g.nodes.count("System"));  // a note named System.md is not the System folder
  EXPECT_FALSE(g.nodes.count("Other"));
  // The daily note's single link gives it 1; Plan's 2 come from the daily note and System.md.
  EXPECT_EQ(g.degree.at("2026-05-24"), 1);
  EXPECT_EQ(g.degree.at("Plan"), 2);  // Old/Plan.md's link to its own name counts for nothing
}

TEST_F(Graph, LinksResolveIgnoringCaseAndThroughAliases) {
  note("Quorafind.md", "x");
  note("Obsidian.md", "---\naliases: [Obsi]\n---\n");
  note("a.md", "[[quorafind]] [[obsi#Intro]] [[Missing]]");
  const auto g = graph::build_graph(120);
  edge_list edges = g.edges;
  std::sort(edges.begin(), edges.end());
  // [[quorafind]] matches in another case, [[obsi#Intro]] reaches its note through the alias with
  // the heading dropped, and [[Missing]] makes no edge.
  EXPECT_EQ(edges, (edge_list{{"a", "Obsidian"}, {"a", "Quorafind"}}));
  // The missing link still counts for a's degree of 3.
  EXPECT_EQ(g.degree.at("a"), 3);
  EXPECT_EQ(g.degree.at("Quorafind"), 1);
}

TEST_F(Graph, TrimmingKeepsTheBestConnectedWithWalkOrderTies) {
  // Hub links to 129 notes: Hub has degree 129, each other note 1.
  std::string hub;
  for (int i = 0; i < 129; ++i) {
    const std::string name = "N" + std::to_string(i);
    note(name + ".md", "x");
    hub += "[[" + name + "]]\n";
  }
  note("Hub.md", hub);
  const auto g = graph::build_graph(120);
  ASSERT_EQ(g.nodes.size(), 120u);
  EXPECT_EQ(g.degree.at("Hub"), 129);  // trimmed neighbours still count

  // Ties go to the notes met first in the walk; the node order stays the walk order.
  std::vector<std::string> walk_keys;
  for (const auto &p : ossel::vault::list_notes()) walk_keys.push_back(graph::node_key(p));
  std::vector<std::string> expected;
  // Every N note ties at degree 1, so after Hub the 119 places left go to the first N notes met in
  // the walk.
  std::size_t ties_left = 119;
  for (const auto &k : walk_keys) {
    if (k == "Hub") expected.push_back(k);
    else if (ties_left > 0) {
      expected.push_back(k);
      --ties_left;
    }
  }
  EXPECT_EQ(g.keys, expected);
  ASSERT_EQ(g.edges.size(), 119u);
  for (const auto &[from, to] : g.edges) {
    EXPECT_EQ(from, "Hub");
    EXPECT_TRUE(g.nodes.count(to)) << to;
  }

  // 200 exceeds the 130 notes so nothing is trimmed; a limit of 0 keeps no node.
  EXPECT_EQ(graph::build_graph(200).nodes.size(), 130u);
  EXPECT_TRUE(graph::build_graph(0).nodes.empty());
}

TEST(GraphRoute, RepliesWithNodesEdgesAndShortestPaths) {
  sidecar s;
  auto cli = s.client();
  EXPECT_EQ(cli.Get("/graph")->body, R"({"nodes":[],"edges":[],"total_nodes":0})");

  write_file(s.vault() / "Dailies" / "2026-05-24.md", "[[Projects]]");
  write_file(s.vault() / "System" / "ChatLog" / "2026-05-24.md", "[[Projects]]");
  // This note merges with Projects.md under the key Projects; its [[Nowhere]] names no note but
  // adds to the degree.
  write_file(s.vault() / "Work" / "Projects.md", "[[2026-05-24]] [[Nowhere]]");
  write_file(s.vault() / "Projects.md", "");
  const auto body = json_of(cli.Get("/graph"));
  ASSERT_EQ(body["nodes"].size(), 2u);
  for (const auto &n : body["nodes"]) {
    std::vector<std::string> members;
    for (const auto &[k, v] : n.items()) members.push_back(k);
    EXPECT_EQ(members, (std::vector<std::string>{"id", "degree", "group", "path"}));
    if (n["id"] == "2026-05-24") {
      EXPECT_EQ(n["group"], "daily");
      EXPECT_EQ(n["path"], "Dailies/2026-05-24.md");
      // 2 is its link to Projects plus the link back; the System/ChatLog note adds nothing.
      EXPECT_EQ(n["degree"], 2);
    } else {
      EXPECT_EQ(n["id"], "Projects");
      EXPECT_EQ(n["group"], "project");
      EXPECT_EQ(n["path"], "Projects.md");  // the shortest path with that name
      // 3 is the daily note's link plus the merged note's links to 2026-05-24 and Nowhere.
      EXPECT_EQ(n["degree"], 3);
    }
  }
  EXPECT_EQ(body["edges"].size(), 2u);

  // The shortest path counts characters, not bytes, and System notes may supply it.
  write_file(s.vault() / "Hub.md", "[[Ziel]] [[Q]]");
  write_file(s.vault() / "ab" / "Ziel.md", "");
  // This folder name is two bytes but one character, so the path is a character shorter than
  // ab/Ziel.md though both take ten bytes.
  write_file(s.vault() / "\xc3\x9c" / "Ziel.md", "");
  write_file(s.vault() / "Projects" / "x" / "Q.md", "");
  // System/Q.md is shorter than Projects/x/Q.md and supplies Q's path, though System notes are no
  // nodes.
  write_file(s.vault() / "System" / "Q.md", "");
  std::map<std::string, std::string> paths;
  const auto named = json_of(cli.Get("/graph"));
  for (const auto &n : named["nodes"]) paths[n["id"]] = n["path"];
  EXPECT_EQ(paths["Ziel"], "\xc3\x9c/Ziel.md");
  EXPECT_EQ(paths["Q"], "System/Q.md");
  EXPECT_EQ(paths["Projects"], "Projects.md");
  EXPECT_EQ(paths["Hub"], "Hub.md");
  for (const auto &rel : {"Hub.md", "ab/Ziel.md", "\xc3\x9c/Ziel.md", "Projects/x/Q.md", "System/Q.md"})
    fs::remove(s.vault() / fs::path(rel));

  auto limited = json_of(cli.Get("/graph?max_nodes=1"));
  ASSERT_EQ(limited["nodes"].size(), 1u);
  // With one place, Projects at degree 3 beats the daily note at 2, and no edge survives since its
  // other end is trimmed.
  EXPECT_EQ(limited["nodes"][0]["id"], "Projects");
  EXPECT_TRUE(limited["edges"].empty());
  // The count before the trim, the same as the untrimmed reply's node count.
  EXPECT_EQ(limited["total_nodes"], json_of(cli.Get("/graph"))["nodes"].size());
  EXPECT_GT(limited["total_nodes"].get<std::size_t>(), 1u);

  auto bad = cli.Get("/graph?max_nodes=many");
  ASSERT_TRUE(bad);
  // A max_nodes value that is no number is refused with 422.
  EXPECT_EQ(bad->status, 422);
}

namespace {

class ConflictCopiesInGraph : public ossel::test::vault_test {};

// A copy holds its note's links again: as a node or a backlink it would double every one.
TEST_F(ConflictCopiesInGraph, AreNeitherNodesNorLinkSources) {
  note("Plan.md", "[[Goals]]");
  note("Goals.md", "[[Plan]]");
  note("Plan.sync-conflict-20240105-093015-ABCDEF7.md", "[[Goals]] [[Extra]]");
  note("Goals (Bob's conflicted copy 2024-01-05).md", "[[Plan]]");
  const auto g = graph::build_graph(120);
  std::vector<std::string> keys = g.keys;
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"Goals", "Plan"}));
  // Each degree is 2, one link out and one in; the copies' links add nothing.
  EXPECT_EQ(g.degree.at("Plan"), 2);
  EXPECT_EQ(g.degree.at("Goals"), 2);

  std::vector<std::string> sources;
  for (const auto &b : graph::find_backlinks("Plan.md")) sources.push_back(b.path);
  EXPECT_EQ(sources, (std::vector<std::string>{"Goals.md"}));
}

}  // namespace
