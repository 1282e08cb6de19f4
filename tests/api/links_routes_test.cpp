// Routes that read the vault's links: the note list with aliases, and a rename that relinks.
#include <gtest/gtest.h>

#include "tests/support/sidecar.h"

using ossel::test::json_of;
using ossel::test::read_file;
using ossel::test::sidecar;
using ossel::test::write_file;
using json = nlohmann::ordered_json;

// Aliases come from the YAML front matter of each note; Plain.md has none, so Obsidian.md is the
// only key in the aliases map.
TEST(LinksRoutes, NoteListAddsAliasesOnRequestWithItsOwnTag) {
  sidecar s;
  write_file(s.vault() / "Obsidian.md", "---\naliases: [Obsi, \"The App\"]\n---\nbody");
  write_file(s.vault() / "Plain.md", "no front matter");
  auto cli = s.client();

  auto plain = cli.Get("/notes");
  ASSERT_TRUE(plain) << httplib::to_string(plain.error());
  EXPECT_FALSE(json_of(plain).contains("aliases"));  // the plain listing stays as it was

  auto res = cli.Get("/notes?aliases=1");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(json_of(res)["aliases"], json({{"Obsidian.md", {"Obsi", "The App"}}}));
  // Replaying the ETag from the aliased listing answers 304, which shows the tag stays the same
  // while nothing changes.
  const std::string tag = res->get_header_value("ETag");
  ASSERT_FALSE(tag.empty());
  auto same = cli.Get("/notes?aliases=1", {{"If-None-Match", tag}});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, 304);

  // A changed alias changes the tag though no note was added or removed.
  write_file(s.vault() / "Obsidian.md", "---\naliases: [Obsi, Vault app]\n---\nbody");
  auto changed = cli.Get("/notes?aliases=1", {{"If-None-Match", tag}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  EXPECT_EQ(json_of(changed)["aliases"], json({{"Obsidian.md", {"Obsi", "Vault app"}}}));
}

// a.md links to Old twice, once in lowercase with a heading and display text, and both are
// rewritten to New. b.md links once. c.md's link sits in backticks and is left alone. So two notes
// change, which is the relinked_notes count of 2.
TEST(LinksRoutes, RenameRelinksAndSaysHowManyNotesChanged) {
  sidecar s;
  write_file(s.vault() / "Old.md", "x");
  write_file(s.vault() / "a.md", "[[Old]] and [[old#Top|top]]\n");
  write_file(s.vault() / "b.md", "[[Old]]");
  write_file(s.vault() / "c.md", "`[[Old]]`");
  auto res = s.client().Post("/note/rename", R"({"path":"Old.md","new_name":"New"})", "application/json");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(json_of(res), json({{"path", "New.md"}, {"relinked_notes", 2}}));
  EXPECT_EQ(read_file(s.vault() / "a.md"), "[[New]] and [[New#Top|top]]\n");
  EXPECT_EQ(read_file(s.vault() / "b.md"), "[[New]]");
  EXPECT_EQ(read_file(s.vault() / "c.md"), "`[[Old]]`");
}
