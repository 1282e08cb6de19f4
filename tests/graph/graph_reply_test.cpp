// GET /graph keeps its last reply while the notes stay as they were: every change on disk that can
// change the graph must still show in the next reply.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/sidecar.h"

namespace fs = std::filesystem;
using ossel::test::sidecar;
using ossel::test::write_file;

namespace {

// Every note written an hour ago, as a vault looks that nobody is editing.
void age_notes(const fs::path &vault) {
  const auto then = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto &e : fs::recursive_directory_iterator(vault))
    if (e.is_regular_file()) fs::last_write_time(e.path(), then);
}

void write_vault(const fs::path &v) {
  write_file(v / "Hub.md", "[[Alpha]] [[Beta]]\n");
  write_file(v / "Alpha.md", "[[Beta]]\n");
  write_file(v / "Beta.md", "# Beta\n");
  write_file(v / "Work" / "Deep" / "Gamma.md", "[[Hub]] [[Bee]]\n");
}

}  // namespace

TEST(GraphReply, FollowsEveryChangeOnDisk) {
  struct Case {
    const char *name;
    std::function<void(const fs::path &)> change;
  };
  const Case cases[] = {
      {"a link edited in place, the size unchanged",
       [](const fs::path &v) { write_file(v / "Alpha.md", "[[Gamm]]\n"); }},
      {"a note added", [](const fs::path &v) { write_file(v / "Delta.md", "[[Alpha]]\n"); }},
      {"a note removed", [](const fs::path &v) { fs::remove(v / "Beta.md"); }},
      {"a note moved to a shorter path", [](const fs::path &v) { fs::rename(v / "Work" / "Deep" / "Gamma.md", v / "Gamma.md"); }},
      {"a folder renamed", [](const fs::path &v) { fs::rename(v / "Work", v / "Play"); }},
      {"an alias given in front matter",
       [](const fs::path &v) { write_file(v / "Beta.md", "---\naliases: [Bee]\n---\n# Beta\n"); }},
      {"a System note takes the shortest path of a name",
       [](const fs::path &v) { write_file(v / "System" / "Gamma.md", "[[Alpha]]\n"); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    sidecar s;
    auto cli = s.client();
    write_vault(s.vault());
    age_notes(s.vault());
    const auto before = cli.Get("/graph");
    ASSERT_TRUE(before);
    ASSERT_EQ(before->status, 200);
    EXPECT_EQ(cli.Get("/graph")->body, before->body);  // nothing changed: the same reply

    c.change(s.vault());
    const auto after = cli.Get("/graph");
    ASSERT_TRUE(after);
    // Another size is another request, so this one is built from the notes as they are now.
    const auto fresh = cli.Get("/graph?max_nodes=500");
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->body, before->body);  // the change matters to the graph
    EXPECT_EQ(after->body, fresh->body);
  }
}

TEST(GraphReply, EachSizeGetsItsOwnReply) {
  sidecar s;
  auto cli = s.client();
  write_vault(s.vault());
  age_notes(s.vault());
  const auto all = cli.Get("/graph")->body;
  const auto one = cli.Get("/graph?max_nodes=1")->body;
  EXPECT_NE(all, one);
  EXPECT_NE(one.find(R"("total_nodes":4)"), std::string::npos);
  EXPECT_EQ(one.find("Alpha"), std::string::npos);  // the best-linked node only: Hub
  EXPECT_EQ(cli.Get("/graph")->body, all);
}
