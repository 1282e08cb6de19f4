/*
 * Checks through a running sidecar server that two conflict copies of Work/Plan.md, one per naming
 * style, are handled as copies of that note. They are listed under the note's "conflicts", they
 * carry "conflict_of" in folder listings and search hits, and tags and backlinks still count the
 * note once. SetUp writes the original, both copies and the link target Goals.md before each test,
 * and each test reads the server's JSON through its client.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/sidecar.h"

using ossel::test::json_of;
using ossel::test::sidecar;
using ossel::test::write_file;
using json = nlohmann::ordered_json;

namespace {

// Percent-encodes a value for a query string, so paths with spaces, slashes and apostrophes reach
// the server whole.
std::string q(const std::string &s) { return httplib::detail::encode_query_param(s); }

class ConflictCopyRoutes : public ::testing::Test {
 protected:
  sidecar s;
  // Members are built in declaration order, so the sidecar s exists before its client is taken
  // here.
  httplib::Client cli = s.client();
  const std::string copy = "Work/Plan.sync-conflict-20240105-093015-ABCDEF7.md";
  const std::string cloud = "Work/Plan (Bob's conflicted copy 2024-01-05).md";

  void SetUp() override {
    // The original and the sync copy both hold #work and [[Goals]], and all three Plan files hold
    // "orchid", so search finds all three while tags and backlinks must skip the copies.
    write_file(s.vault() / "Work/Plan.md", "mine: orchid #work [[Goals]]");
    write_file(s.vault() / copy, "theirs: orchid #work [[Goals]]");
    write_file(s.vault() / cloud, "bob's: orchid");
    write_file(s.vault() / "Goals.md", "goals");
  }
};

TEST_F(ConflictCopyRoutes, NoteListsItsCopies) {
  const auto body = json_of(cli.Get("/note?path=" + q("Work/Plan.md")));
  ASSERT_EQ(body["conflicts"].size(), 2u);
  // The expected order matches byte order of the paths: after "Work/Plan" the cloud copy has a
  // space and the sync copy a dot, and the space sorts first.
  EXPECT_EQ(body["conflicts"][0]["path"], cloud);
  EXPECT_EQ(body["conflicts"][1]["path"], copy);
  // Local date and time to the second.
  const std::string modified = body["conflicts"][0]["modified"];
  // For example "2024-01-05T09:30:15" has 19 characters, with the 'T' at index 10.
  EXPECT_EQ(modified.size(), 19u) << modified;
  EXPECT_EQ(modified[10], 'T') << modified;
  // A copy has no copies of its own, and a note without any says so with an empty list.
  EXPECT_EQ(json_of(cli.Get("/note?path=" + q(copy)))["conflicts"], json::array());
  EXPECT_EQ(json_of(cli.Get("/note?path=Goals.md"))["conflicts"], json::array());
}

TEST_F(ConflictCopyRoutes, BrowseAndSearchMarkCopies) {
  std::map<std::string, json> items;
  const auto folder = json_of(cli.Get("/folder?path=Work"));
  for (const auto &item : folder["items"]) items[item["name"]] = item;
  // Three items: Plan.md and its two copies; Goals.md sits in the vault root.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_FALSE(items["Plan.md"].contains("conflict_of"));
  EXPECT_EQ(items["Plan.sync-conflict-20240105-093015-ABCDEF7.md"]["conflict_of"], "Work/Plan.md");
  EXPECT_EQ(items["Plan (Bob's conflicted copy 2024-01-05).md"]["conflict_of"], "Work/Plan.md");

  std::map<std::string, json> hits;
  const auto found = json_of(cli.Get("/search?q=orchid"));
  for (const auto &hit : found["results"]) hits[hit["path"]] = hit;
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_FALSE(hits["Work/Plan.md"].contains("conflict_of"));
  EXPECT_EQ(hits[copy]["conflict_of"], "Work/Plan.md");
  EXPECT_EQ(hits[cloud]["conflict_of"], "Work/Plan.md");

  // The listing of every note keeps them as before; tags and backlinks count the note once.
  const auto notes = json_of(cli.Get("/notes"))["notes"];
  // Four notes: Plan.md, both copies and Goals.md, so copies are not filtered from this list.
  EXPECT_EQ(notes.size(), 4u);
  // #work appears in Plan.md and in the sync copy, yet it is counted once.
  EXPECT_EQ(json_of(cli.Get("/tags"))["tags"], (json::array({json::array({"#work", 1})})));
  // Two files link [[Goals]], but only the original counts as a backlink.
  EXPECT_EQ(json_of(cli.Get("/note/backlinks?path=Goals.md"))["backlinks"].size(), 1u);
}

}  // namespace
