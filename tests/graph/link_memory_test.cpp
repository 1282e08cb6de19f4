// The graph built from remembered links must equal the graph built by reading every note, after
// any change on disk: a note edited, added, removed, renamed or replaced.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "server/graph/graph_data.h"
#include "server/graph/link_memory.h"
#include "tests/vault/vault_fixture.h"

namespace fs = std::filesystem;
namespace graph = ossel::graph;

namespace {

// Modified an hour ago: notes nobody is editing, which the memory keeps.
const auto kAnHourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);

class LinkMemory : public ossel::test::vault_test {
 protected:
  void SetUp() override {
    vault_test::SetUp();
    graph::forget_links();
  }
  void age() const {
    for (const auto &e : fs::recursive_directory_iterator(root()))
      if (e.is_regular_file()) fs::last_write_time(e.path(), kAnHourAgo);
  }
};

// Everything a reply is made of, in a form that compares as a whole.
struct shape {
  std::vector<std::string> keys;
  std::map<std::string, std::string> nodes;
  std::map<std::string, long> degree;
  std::vector<std::pair<std::string, std::string>> edges;
  std::map<std::string, std::string> shortest;
  bool operator==(const shape &) const = default;
};

shape shape_now() {
  const auto v = graph::build_graph_view(500);
  return {v.graph.keys,
          {v.graph.nodes.begin(), v.graph.nodes.end()},
          {v.graph.degree.begin(), v.graph.degree.end()},
          v.graph.edges,
          {v.shortest_path.begin(), v.shortest_path.end()}};
}

void PrintTo(const shape &s, std::ostream *os) {
  for (const auto &[a, b] : s.edges) *os << a << "->" << b << " ";
  for (const auto &[k, p] : s.nodes) *os << "[" << k << "=" << p << "]";
}

}  // namespace

TEST_F(LinkMemory, RemembersSettledNotesOnly) {
  note("A.md", "[[B]]");
  note("B.md", "[[A]]");
  note("System/Log.md", "[[A]]");
  shape_now();
  EXPECT_EQ(graph::remembered_notes(), 0u);  // just written: their times could still stay as they are
  age();
  shape_now();
  EXPECT_EQ(graph::remembered_notes(), 2u);  // System notes are never read for links
  fs::remove(root() / "B.md");
  shape_now();
  EXPECT_EQ(graph::remembered_notes(), 1u);  // a note gone is forgotten
}

TEST_F(LinkMemory, FollowsEveryChangeOnDisk) {
  struct Case {
    const char *name;
    std::function<void(const fs::path &)> change;
    bool aged_after;  // the change itself settled too
  };
  const Case cases[] = {
      {"a link edited in place, size and modification time as before",
       [](const fs::path &v) {
         ossel::test::write_file(v / "Alpha.md", "[[Gamm]]\n");
         fs::last_write_time(v / "Alpha.md", kAnHourAgo);
       },
       false},
      {"a link edited, then settled", [](const fs::path &v) { ossel::test::write_file(v / "Alpha.md", "[[Hub]]\n"); }, true},
      {"a note added", [](const fs::path &v) { ossel::test::write_file(v / "Delta.md", "[[Alpha]]\n"); }, true},
      {"a note removed", [](const fs::path &v) { fs::remove(v / "Beta.md"); }, false},
      {"a note renamed", [](const fs::path &v) { fs::rename(v / "Alpha.md", v / "Alef.md"); }, false},
      {"a folder renamed", [](const fs::path &v) { fs::rename(v / "Work", v / "Play"); }, false},
      {"an alias given in front matter",
       [](const fs::path &v) { ossel::test::write_file(v / "Beta.md", "---\naliases: [Bee]\n---\n# Beta\n"); }, true},
      {"a note replaced by another file of the same size and times",
       [](const fs::path &v) {
         ossel::test::write_file(v / "new.tmp", "[[Gamm]]\n");
         fs::last_write_time(v / "new.tmp", kAnHourAgo);
         fs::rename(v / "new.tmp", v / "Alpha.md");
       },
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    graph::forget_links();
    note("Hub.md", "[[Alpha]] [[Beta]]\n");
    note("Alpha.md", "[[Beta]]\n");
    note("Beta.md", "# Beta\n");
    note("Work/Deep/Gamma.md", "[[Hub]] [[Bee]]\n");
    age();
    const shape before = shape_now();
    ASSERT_EQ(graph::remembered_notes(), 4u);

    c.change(root());
    if (c.aged_after) age();
    const shape remembered = shape_now();
    graph::forget_links();
    const shape read_afresh = shape_now();
    EXPECT_NE(read_afresh, before);  // the change matters to the graph
    EXPECT_EQ(remembered, read_afresh);
  }
}
