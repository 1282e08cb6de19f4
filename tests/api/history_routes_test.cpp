// Note history and trash through the real server: every kind of write keeps the text it replaces
// with its source, versions read back and restore byte-exactly through a conflict-safe save, and
// deletes go to the trash and come back.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "tests/assistant/chat_support.h"
#include "tests/support/activity_log.h"

using namespace ossel::test;
namespace fs = std::filesystem;

namespace {

std::string enc(const std::string &s) { return httplib::detail::encode_query_param(s); }

class HistoryRoutes : public ::testing::Test {
 protected:
  // post and get check the expected status, which is 200 by default, and return JSON null when no
  // response arrives, so callers index null instead of crashing.
  json post(const std::string &path, const json &body, int status = 200) {
    auto res = s.client().Post(path, body.dump(), "application/json");
    EXPECT_TRUE(res) << httplib::to_string(res.error());
    if (!res) return nullptr;
    EXPECT_EQ(res->status, status) << path << " " << res->body;
    return json_of(res);
  }
  json get(const std::string &path, int status = 200) {
    auto res = s.client().Get(path);
    EXPECT_TRUE(res) << httplib::to_string(res.error());
    if (!res) return nullptr;
    EXPECT_EQ(res->status, status) << path << " " << res->body;
    return json_of(res);
  }
  // Versions come newest first, as the restore test shows with v[0] holding the latest replaced
  // text.
  json history(const std::string &p) { return get("/note/history?path=" + enc(p))["versions"]; }
  std::string version(const std::string &p, const std::string &id) {
    return get("/note/version?path=" + enc(p) + "&id=" + enc(id))["content"];
  }
  void save(const std::string &p, const std::string &text) { post("/note/save", {{"path", p}, {"content", text}}); }
  // model comes before s because the sidecar is built from api_options(model).
  fake_http model;
  sidecar s{api_options(model)};
};

TEST_F(HistoryRoutes, EveryWriterKeepsAVersionWithItsSource) {
  // The model's one round of tool calls: an append, and a move over an existing note.
  script(model, {{tool_call_chunk("c1", "append_to_note", {{"path", "Tool.md"}, {"content", "added"}}, 0),
                  tool_call_chunk("c2", "move_note", {{"src", "Src.md"}, {"dst", "Over.md"}}, 1), DONE},
                 {text_chunk("ok"), DONE}});
  const std::string daily = "Dailies/2026-05-24.md";
  // path is the note whose history is checked; source is what its newest version must report.
  struct Case {
    const char *name;
    std::string path;
    std::function<void()> act;
    const char *source;
  } cases[] = {
      {"editor save", "Save.md", [&] { save("Save.md", "new"); }, "editor"},
      {"privacy toggle", "Private.md",
       [&] { post("/note/privacy?path=Private.md&value=locked", json::object()); }, "editor"},
      {"delete", "Gone.md", [&] { s.client().Delete("/note?path=Gone.md"); }, "editor"},
      {"assistant tool", "Tool.md", [&] { post_chat(s, chat_body({user("add it")})); }, "assistant"},
      {"moved over by a tool", "Over.md", [] {}, "assistant"},  // the same chat as above
      {"deterministic verb", "Packing.md",
       [&] {
         post_chat(s, chat_body({user("make a note called Packing")}));
         post_chat(s, chat_body({user("add socks")}));
       },
       "assistant"},
      {"day view task", daily, [&] { post("/day/add", {{"date", "2026-05-24"}, {"text", "water plants"}}); }, "day"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each text ends in "\r\n", so the version must keep line endings byte for byte.
    const std::string before = std::string("text of ") + c.name + "\r\n";
    if (c.path == "Tool.md") {
      // Before the chat runs, Src.md and Over.md are created so that move_note replaces Over.md,
      // whose text matches the before text the next case computes.
      save("Src.md", "moved text");
      save("Over.md", "text of moved over by a tool\r\n");  // the next case's note, moved over by this chat
    }
    // Packing.md is made by the chat itself and Over.md was written above, so neither gets a first
    // save here.
    if (c.path != "Packing.md" && c.path != "Over.md") {
      save(c.path, before);  // the server's own text
      // Saving a new note replaces nothing, so its history starts empty.
      ASSERT_TRUE(history(c.path).empty());
    }
    c.act();
    const auto v = history(c.path);
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v[0]["source"], c.source);
    const std::string kept = version(c.path, v[0]["id"]);
    if (c.path == "Packing.md") {
      // The second message replaced the note the first one created, so the kept text is checked
      // only for its "# Packing" heading.
      EXPECT_NE(kept.find("# Packing"), std::string::npos);
    } else {
      EXPECT_EQ(kept, before);
      EXPECT_EQ(v[0]["size"], before.size());
    }
    // The time is a local date and time to the second, such as "2026-05-24T10:00:00".
    EXPECT_EQ(std::string(v[0]["time"]).size(), 19u);
  }
}

TEST_F(HistoryRoutes, RestoreIsAConflictSafeSaveThatIsItselfKept) {
  const std::string texts[] = {"caf\u00e9\r\nline\r\n", "", "\U0001F600 only"};
  for (const auto &t : texts) {
    save("R.md", t);
    // Each unknown id is refused with 404 between the saves.
    post("/note/restore", {{"path", "R.md"}, {"id", "nope"}}, 404);
  }
  save("R.md", "latest");
  // Saves inside five minutes of each other keep one version: the first text.
  auto v = history("R.md");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(version("R.md", v[0]["id"]), texts[0]);

  // A base of 64 zeros is not the base of the current text, so the restore is refused with 409 and
  // returns the current content with its base.
  const std::string stale = std::string(64, '0');
  const auto conflict = post("/note/restore", {{"path", "R.md"}, {"id", v[0]["id"]}, {"base", stale}}, 409);
  EXPECT_EQ(conflict["content"], "latest");
  EXPECT_EQ(read_file(s.vault() / "R.md"), "latest");

  // Retrying with the base from the conflict reply succeeds.
  const auto ok = post("/note/restore", {{"path", "R.md"}, {"id", v[0]["id"]}, {"base", conflict["base"]}});
  EXPECT_EQ(ok, json({{"path", "R.md"}, {"saved", true}}));
  EXPECT_EQ(read_file(s.vault() / "R.md"), texts[0]);
  v = history("R.md");
  // The restore kept "latest" as a new version with source "restore".
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]["source"], "restore");
  EXPECT_EQ(version("R.md", v[0]["id"]), "latest");
  // The first ten characters of the time give the date, which names the day's activity log.
  const std::string day = std::string(v[0]["time"]).substr(0, 10);
  EXPECT_NE(ossel::test::activity_log(s.vault() / "System" / "Activity", day).find("note restored"), std::string::npos);
}

TEST_F(HistoryRoutes, BadRequestsGetClearErrors) {
  save("a.md", "x");
  get("/note/history?path=missing.md", 404);
  get("/note/history?path=" + enc("../out.md"), 400);
  get("/note/version?path=a.md&id=nope", 404);
  get("/note/version?path=a.md", 422);
  post("/trash/restore", {{"id", "nope"}}, 404);
  post("/trash/restore", {{"id", "../.."}}, 404);
  // None of the failed requests added a version to a.md.
  EXPECT_TRUE(history("a.md").empty());
}

TEST_F(HistoryRoutes, DeletesGoToTheTrashAndComeBack) {
  save("Notes/a.md", "note a");
  save("Dir/x.md", "x");
  save("Dir/sub/y.md", "y");
  // %2F is the encoded slash of "Notes/a.md".
  auto r = s.client().Delete("/note?path=Notes%2Fa.md");
  ASSERT_TRUE(r);
  EXPECT_EQ(json_of(r), json({{"ok", true}, {"removed", true}}));
  r = s.client().Delete("/folder?path=Dir");
  ASSERT_TRUE(r);
  EXPECT_EQ(json_of(r), json({{"ok", true}, {"removed", true}}));
  EXPECT_FALSE(fs::exists(s.vault() / "Dir"));

  auto items = get("/trash")["items"];
  ASSERT_EQ(items.size(), 2u);
  std::map<std::string, json> by_path;
  for (const auto &i : items) by_path[i["path"]] = i;
  EXPECT_EQ(by_path["Dir"]["kind"], "folder");
  // The folder's size is its two notes: x.md and sub/y.md.
  EXPECT_EQ(by_path["Dir"]["size"], 2);
  EXPECT_EQ(by_path["Notes/a.md"]["kind"], "note");

  save("Notes/a.md", "a newer note");
  // Notes/a.md exists again, so the note is restored beside it as "Notes/a 2.md".
  EXPECT_EQ(post("/trash/restore", {{"id", by_path["Notes/a.md"]["id"]}}),
            json({{"ok", true}, {"path", "Notes/a 2.md"}}));
  EXPECT_EQ(read_file(s.vault() / "Notes/a 2.md"), "note a");
  EXPECT_EQ(post("/trash/restore", {{"id", by_path["Dir"]["id"]}}), json({{"ok", true}, {"path", "Dir"}}));
  EXPECT_EQ(read_file(s.vault() / "Dir/sub/y.md"), "y");

  s.client().Delete("/note?path=Notes%2Fa.md");
  auto gone = s.client().Delete("/trash");
  ASSERT_TRUE(gone);
  // Dir was restored and only the note deleted again remains, so emptying the trash removes one
  // item.
  EXPECT_EQ(json_of(gone), json({{"ok", true}, {"removed", 1}}));
  EXPECT_TRUE(get("/trash")["items"].empty());
}

TEST_F(HistoryRoutes, HistoryFollowsARename) {
  save("Old.md", "one");
  save("Old.md", "two");
  // The two saves keep one version, "one", the text the second save replaced.
  ASSERT_EQ(history("Old.md").size(), 1u);
  post("/note/rename", {{"path", "Old.md"}, {"new_name", "New"}});
  // The history moves with the rename, and Old.md no longer exists, so asking for its history
  // gives 404.
  EXPECT_EQ(history("New.md").size(), 1u);
  get("/note/history?path=Old.md", 404);
}

}  // namespace
