// The optional members of GET /folder that the browser's "recent" and "color" orders use.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>

#include "tests/support/sidecar.h"

using ossel::test::json_of;
using ossel::test::sidecar;
using ossel::test::write_file;

namespace {

// Sets both access and modification time to the given seconds with zero microseconds, and fails
// the test if utimes fails.
void set_mtime(const std::filesystem::path &p, long seconds) {
  const timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimes(p.c_str(), times), 0) << p;
}

}  // namespace

TEST(FolderOrder, TimesAndTagsOnlyWhenAsked) {
  sidecar s;
  // old.md takes its tag from a "tags :" line, new.md from its heading, where #idea comes first,
  // and plain.md has only "C#", which must not count as a tag.
  write_file(s.vault() / "Box" / "old.md", "tags : #Work\n\n# Old\n");
  write_file(s.vault() / "Box" / "new.md", "# New #idea and #later\n");
  write_file(s.vault() / "Box" / "plain.md", "# Plain\nno tags, just a heading and C# code\n");
  write_file(s.vault() / "Box" / "sub" / "x.md", "x");
  // Fixed times let mtime be compared exactly; plain.md keeps its write time, so it is only
  // checked to be positive.
  set_mtime(s.vault() / "Box" / "old.md", 1'600'000'000);
  set_mtime(s.vault() / "Box" / "new.md", 1'700'000'000);
  auto cli = s.client();

  // Without the mtime and tags flags, neither member appears on any item.
  auto plain = json_of(cli.Get("/folder?path=Box"));
  for (const auto &it : plain["items"]) {
    EXPECT_FALSE(it.contains("mtime")) << it.dump();
    EXPECT_FALSE(it.contains("tag")) << it.dump();
  }

  auto detailed = json_of(cli.Get("/folder?path=Box&mtime=1&tags=1"));
  struct Case {
    const char *name;
    double mtime;  // 0: only checked to be present
    const char *tag;
  };
  const Case cases[] = {
      {"new.md", 1'700'000'000, "idea"},
      {"old.md", 1'600'000'000, "Work"},
      {"plain.md", 0, ""},
  };
  // Four items: the three notes and the folder sub, which comes first in the listing.
  ASSERT_EQ(detailed["items"].size(), 4u) << detailed.dump();
  EXPECT_EQ(detailed["items"][0]["name"], "sub");
  EXPECT_FALSE(detailed["items"][0].contains("tag")) << "folders carry no tag";
  EXPECT_GT(detailed["items"][0]["mtime"].get<double>(), 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto it = std::find_if(detailed["items"].begin(), detailed["items"].end(),
                                 [&](const auto &x) { return x["name"] == c.name; });
    ASSERT_NE(it, detailed["items"].end());
    // mtime is read as a double, so exact seconds are compared with EXPECT_DOUBLE_EQ.
    if (c.mtime > 0) EXPECT_DOUBLE_EQ((*it)["mtime"].get<double>(), c.mtime);
    else EXPECT_GT((*it)["mtime"].get<double>(), 0);
    EXPECT_EQ((*it)["tag"], c.tag);
  }
}

TEST(FolderOrder, RootTagsAndUnicodeTagKeptWhole) {
  sidecar s;
  // An empty path lists the vault root, and "résumé" must come back whole, without being cut at
  // its accented letters.
  write_file(s.vault() / "café.md", "tags : #résumé, #b\n");
  auto body = json_of(s.client().Get("/folder?path=&tags=1"));
  const auto it = std::find_if(body["items"].begin(), body["items"].end(), [](const auto &x) { return x["name"] == "café.md"; });
  ASSERT_NE(it, body["items"].end()) << body.dump();
  EXPECT_EQ((*it)["tag"], "résumé");
}
