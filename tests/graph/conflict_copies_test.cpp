/*
 * Checks that sync conflict copies, recognised by their file names, are left out of the graph's
 * nodes and of backlink sources, so a note's links are not counted twice.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "server/graph/backlinks.h"
#include "server/graph/graph_data.h"
#include "tests/vault/vault_fixture.h"

namespace graph = ossel::graph;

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
  // Plan and Goals each have degree 2, one link each way; the copies' [[Goals]], [[Extra]] and
  // [[Plan]] add nothing.
  EXPECT_EQ(g.degree.at("Plan"), 2);
  EXPECT_EQ(g.degree.at("Goals"), 2);

  std::vector<std::string> sources;
  for (const auto &b : graph::find_backlinks("Plan.md")) sources.push_back(b.path);
  EXPECT_EQ(sources, (std::vector<std::string>{"Goals.md"}));
}

}  // namespace
